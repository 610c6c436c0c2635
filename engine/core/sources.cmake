set(WH_CORE_SOURCES
  engine/core/WHAvStaticMLAnalysisCore.cpp
  engine/core/ModelLoading.cpp
  engine/core/ModelConversion.cpp
  engine/core/AnalysisRoad.cpp
  engine/core/Exports.cpp
  engine/core/DllMain.cpp
)
