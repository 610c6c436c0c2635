/* A console program of several MiB: the initialised table lies in .data,
   so the signer check's digest reads the file in more than one piece. */
#include <stdio.h>

#define TABLE_BYTES (5u << 20)

unsigned char g_table[TABLE_BYTES] = {1, 2, 3, 4};

int main(int argc, char** argv) {
    (void)argv;
    printf("%u\n", (unsigned)g_table[(unsigned)argc * 4096u % TABLE_BYTES]);
    return 0;
}
