# OpenSSL's ARIA-256-ECB runs beside ours as the reference figure.
find_package(OpenSSL REQUIRED)

wh_add_bench(wh_cipher_bench ${CMAKE_CURRENT_LIST_DIR}/CipherBench.cpp)
target_link_libraries(wh_cipher_bench PRIVATE OpenSSL::Crypto)

# Peak resident size of converting a large file, in a process of its own so
# that nothing else has raised the high-water mark.
wh_add_bench(wh_cipher_memory_bench ${CMAKE_CURRENT_LIST_DIR}/ConversionMemoryBench.cpp)
