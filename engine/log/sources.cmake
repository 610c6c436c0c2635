set(WH_LOG_SOURCES
  engine/log/LogEx.cpp
  engine/log/LogWriter.cpp
)
