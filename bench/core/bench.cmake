# Scanning throughput against the machine's floor for the same files.
wh_add_bench(wh_scan_bench ${CMAKE_CURRENT_LIST_DIR}/ScanBench.cpp)
target_compile_definitions(wh_scan_bench PRIVATE WH_SAMPLES_DIR="${CMAKE_BINARY_DIR}/samples")
# Version-1 matching and predictor on hand-built records.
wh_add_bench(wh_feature_v1_bench ${CMAKE_CURRENT_LIST_DIR}/FeatureV1Bench.cpp)
