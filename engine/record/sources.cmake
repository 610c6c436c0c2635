# The per-file record: filled by the PE parser, read by the predictors.
set(WH_RECORD_SOURCES
  engine/record/StaticData.cpp
)
