#ifndef WH_FUZZ_BODIES_H
#define WH_FUZZ_BODIES_H

#include <cstddef>
#include <cstdint>
#include <string>

// One body per fuzz target, shared by its libFuzzer entry and the corpus
// replay test, so that a reproducer is replayed through the very code that
// found it. Each aborts on a fault it detects and returns 0 otherwise.
int FuzzPeInput(const uint8_t* data, size_t size);
int FuzzSignInput(const uint8_t* data, size_t size);
int FuzzContainerInput(const uint8_t* data, size_t size);
int FuzzApiListInput(const uint8_t* data, size_t size);

// A fresh folder under the temporary folder for one process's scratch
// files, created on first use; the engine's log goes there too.
const std::string& FuzzScratchFolder();
// A file of that folder, joined with the platform's separator.
std::string FuzzScratchFile(const char* name);

// Writes the input as the whole file at path; aborts when it cannot.
void FuzzWriteInput(const std::string& path, const uint8_t* data, size_t size);

#endif
