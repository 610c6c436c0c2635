// Files per second scanning a corpus of real PE files by path, next to the
// floor of the machine for the same files: open, map, touch every page,
// unmap, close.
//
// WH_BENCH_CORPUS: folder of PE files (default: the sample PE files of the
// build). WH_BENCH_MODEL: model folder of version 2 (default: a forest
// trained here on synthetic data).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <opencv2/core.hpp>
#include <opencv2/ml.hpp>
#include <string>
#include <vector>

#include "LogEx.h"
#include "whmlscan.h"

namespace {

// Filled once in main before any benchmark runs and only read afterwards, so the threads of a run
// can share it.
std::vector<std::string> g_files;

std::vector<std::string> CorpusFiles(const std::string& folder) {
    std::vector<std::string> files;
    // The error_code overloads end the walk at an unreadable folder or entry instead of throwing;
    // a missing folder gives an empty list, which main reports.
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file()) files.push_back(it->path().string());
    // Sorted so that every run visits the files in one order.
    std::sort(files.begin(), files.end());
    return files;
}

// A forest over 30 synthetic features, for runs without a model folder.
std::string TrainModel() {
    const std::string folder = (std::filesystem::temp_directory_path() / "whbench-model").string();
    std::filesystem::create_directories(folder);
    // 200 rows of 30 features uniform in [0, 16), labelled by whether column 18 is above 8, train
    // up to 25 trees of depth 6.
    cv::Mat samples(200, 30, CV_32F), labels(200, 1, CV_32F);
    cv::randu(samples, 0.f, 16.f);
    for (int r = 0; r < 200; ++r) labels.at<float>(r) = samples.at<float>(r, 18) > 8.f ? 1.f : 0.f;
    cv::Ptr<cv::ml::RTrees> forest = cv::ml::RTrees::create();
    forest->setMaxDepth(6);
    forest->setTermCriteria(cv::TermCriteria(cv::TermCriteria::MAX_ITER, 25, 0));
    forest->train(cv::ml::TrainData::create(samples, cv::ml::ROW_SAMPLE, labels));
    // The forest is written in YAML as a map under the key forest; fs is released when the
    // function returns, which closes the file before main loads the folder.
    cv::FileStorage fs(folder + "/aaaX002.whm", cv::FileStorage::WRITE | cv::FileStorage::FORMAT_YAML);
    fs << "forest"
       << "{";
    forest->write(fs);
    fs << "}";
    return folder;
}

// The floor: open, map, touch (one byte per page, or every byte counted
// into a histogram as an entropy needs), unmap, close.
void FloorLoop(benchmark::State& state, bool countBytes) {
    const long page = sysconf(_SC_PAGESIZE);
    for (auto _ : state) {
        for (const std::string& path : g_files) {
            const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st {};
            // Files that cannot be opened or statted, and empty ones, which mmap cannot map, are
            // skipped but still counted in the items.
            if (fd < 0 || fstat(fd, &st) != 0 || st.st_size == 0) {
                if (fd >= 0) close(fd);
                continue;
            }
            const size_t size = static_cast<size_t>(st.st_size);
            void* view = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
            if (view != MAP_FAILED) {
                const unsigned char* p = static_cast<const unsigned char*>(view);
                unsigned sum = 0;
                if (countBytes) {
                    // Four tables, so that neighbouring bytes go to different counters; a tail of
                    // up to three bytes goes to table 0. With 10 bytes, the loop counts bytes 0 to
                    // 7 and the tail counts 8 and 9.
                    uint32_t counts[4][256] = {};
                    size_t i = 0;
                    for (; i + 4 <= size; i += 4) {
                        ++counts[0][p[i]];
                        ++counts[1][p[i + 1]];
                        ++counts[2][p[i + 2]];
                        ++counts[3][p[i + 3]];
                    }
                    for (; i < size; ++i) ++counts[0][p[i]];
                    // Reading a few counts makes the histograms a result the compiler must keep.
                    sum = counts[0][0] + counts[1][7] + counts[2][0xff] + counts[3][0x90];
                } else {
                    // One read per page is enough to fault each page in.
                    for (size_t off = 0; off < size; off += static_cast<size_t>(page)) sum += p[off];
                }
                benchmark::DoNotOptimize(sum);
                munmap(view, size);
            }
            close(fd);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_files.size()));
}

void Floor(benchmark::State& state) { FloorLoop(state, false); }
void FloorCountingBytes(benchmark::State& state) { FloorLoop(state, true); }

void ScanByPath(benchmark::State& state) {
    SMA_ANALYSIS_RESULT r;
    for (auto _ : state) {
        for (const std::string& path : g_files)
            benchmark::DoNotOptimize(SMAGetStaticMLAnalysisByFile(path.c_str(), &r));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(g_files.size()));
}

}  // namespace

// ThreadRange(1, 4) runs 1, 2 and 4 threads; real time shows how throughput scales with them,
// where CPU time would not.
BENCHMARK(Floor)->ThreadRange(1, 4)->UseRealTime();
BENCHMARK(FloorCountingBytes)->ThreadRange(1, 4)->UseRealTime();
BENCHMARK(ScanByPath)->ThreadRange(1, 4)->UseRealTime();

int main(int argc, char** argv) {
    InitGlobalLogEx();
    const char* corpus = std::getenv("WH_BENCH_CORPUS");
    g_files = CorpusFiles(corpus ? corpus : WH_SAMPLES_DIR);
    if (g_files.empty()) {
        std::fprintf(stderr, "no corpus files (set WH_BENCH_CORPUS)\n");
        return 1;
    }
    const char* model = std::getenv("WH_BENCH_MODEL");
    const std::string folder = model ? model : TrainModel();
    const std::string logs = (std::filesystem::temp_directory_path() / "whbench-logs").string();
    SMASetLogInfo(logs.c_str(), "whbench", "whbench", 0, 0);
    // The last argument asks for model version 2; any answer but 1 is taken as a failed load.
    if (SMALoadTranningSet(folder.c_str(), nullptr, 0, 2) != 1) {
        std::fprintf(stderr, "model folder %s did not load\n", folder.c_str());
        return 1;
    }
    SMA_ANALYSIS_RESULT r;
    int scored = 0;
    // One untimed pass over every file before any benchmark; a return of 0 counts as scored, and
    // the count goes to stderr.
    for (const std::string& f : g_files) scored += SMAGetStaticMLAnalysisByFile(f.c_str(), &r) == 0;
    std::fprintf(stderr, "corpus: %zu files, %d scored\n", g_files.size(), scored);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Released only after every benchmark has run.
    SMAReleaseInstance();
    return 0;
}
