/*
 * Builds and tears down the process-wide engine object, which GetAnalysisCore creates on first
 * need and keeps in g_pAnalysisCore.
 */
#include "WHAvStaticMLAnalysisCore.h"

CWHAvStaticMLAnalysisCore* g_pAnalysisCore = nullptr;

CWHAvStaticMLAnalysisCore::CWHAvStaticMLAnalysisCore()
    : m_pWHAvStaticMLAnalysisData(new CWHAvStaticMLAnalysisData), MaxFuncNameLen(0), ModelVersion(2) {}

CWHAvStaticMLAnalysisCore::~CWHAvStaticMLAnalysisCore() {
    delete m_pWHAvStaticMLAnalysisData;
    m_pWHAvStaticMLAnalysisData = nullptr;
    // clear() empties the forest object itself, whichever cv::Ptr shares it.
    if (m_pModel) m_pModel->clear();
    if (m_pElfModel) m_pElfModel->clear();
    m_vAlertApiList.clear();
    m_vBenignApiList.clear();
    m_vMalApiList.clear();
    // The members are then released in reverse order of declaration.
}

CWHAvStaticMLAnalysisCore* GetAnalysisCore() {
    if (g_pAnalysisCore == nullptr) {
        try {
            // A failed creation leaves NULL, so a later call tries again.
            g_pAnalysisCore = new CWHAvStaticMLAnalysisCore;
        } catch (...) {
            g_pAnalysisCore = nullptr;
        }
    }
    return g_pAnalysisCore;
}
