// WH100: tells the running tray program that its icon was double-clicked.
#include "LauncherLog.h"

using whlauncher::CLogEx;

#define WM_TRAY_NOTIFY (WM_APP + 0xFF)

namespace {

const WCHAR kVersion[] = L"10.0.23313.1001";
const WCHAR kTrayClass[] = L"VUDOD_OVAVIVUDU_100";

// The logger is the first static object to be built, before the message
// registrations below (same file: definition order).
const bool g_logReady = (whlauncher::InitGlobalLogEx(), true);

// Registered at start-up as the tray protocol has them; nothing here reads
// them.
const UINT g_registeredMessages[] = {
    RegisterWindowMessageW(L"WH_TRAY_SHOW_MENU"),    RegisterWindowMessageW(L"WH_TRAY_HIDE_MENU"),
    RegisterWindowMessageW(L"WH_TRAY_UPDATE_ICON"),  RegisterWindowMessageW(L"WH_TRAY_UPDATE_TIP"),
    RegisterWindowMessageW(L"WH_TRAY_SHOW_BALLOON"), RegisterWindowMessageW(L"WH_TRAY_SCAN_START"),
    RegisterWindowMessageW(L"WH_TRAY_SCAN_END"),     RegisterWindowMessageW(L"WH_TRAY_ENGINE_UPDATE"),
    RegisterWindowMessageW(L"WH_TRAY_PROTECT_ON"),   RegisterWindowMessageW(L"WH_TRAY_PROTECT_OFF"),
    RegisterWindowMessageW(L"WH_TRAY_OPEN_MAIN"),    RegisterWindowMessageW(L"WH_TRAY_CLOSE_MAIN"),
    RegisterWindowMessageW(L"WH_TRAY_RESTART"),      RegisterWindowMessageW(L"WH_TRAY_TASKBAR_CREATED"),
};

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    (void)g_logReady;
    (void)g_registeredMessages;
    CLogEx::Log(L"wWinMain", LOG_OUT_BOTH, LOG_INFO, L"start, Version : %s!!!", kVersion);

    HWND tray = FindWindowW(kTrayClass, nullptr);
    if (tray != nullptr) {
        CLogEx::Log(L"wWinMain", LOG_OUT_BOTH, LOG_INFO, L"SendMessage WM_TRAY_NOTIFY to CLASS_WHTRAY");
        const LRESULT nRet = SendMessageW(tray, WM_TRAY_NOTIFY, 0, WM_LBUTTONDBLCLK);
        if (nRet != 0) {
            const DWORD lastError = GetLastError();
            // The answer is as wide as LRESULT: a cut to int would show
            // 4294967296 as 0.
            CLogEx::Log(L"wWinMain", LOG_OUT_BOTH, LOG_INFO, L"Fail to SendMessage nRet : %lld, LastEr : %d",
                        static_cast<long long>(nRet), static_cast<int>(lastError));
        }
    }

    CLogEx::Log(L"wWinMain", LOG_OUT_BOTH, LOG_INFO, L"end, Version : %s!!!", kVersion);
    return 0;
}
