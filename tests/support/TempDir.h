#ifndef WH_TEST_TEMP_DIR_H
#define WH_TEST_TEMP_DIR_H

#include <string>
#include <vector>

// A fresh folder under the system's temporary folder, removed with its
// contents at the end of the test.
class TempDir {
public:
    TempDir();
    ~TempDir();
    const std::string& Path() const { return m_path; }
    // Joined with the platform's separator, as the engine splits paths.
    std::string File(const std::string& name) const {
#if defined(_WIN32)
        return m_path + "\\" + name;
#else
        return m_path + "/" + name;
#endif
    }

private:
    std::string m_path;
};

std::string ReadWholeFile(const std::string& path);
void WriteWholeFile(const std::string& path, const std::string& bytes);
bool FileExists(const std::string& path);
// The lines of a text; on Windows a line's CR before its LF is dropped, as
// a text-mode write ends lines with CR LF.
std::vector<std::string> SplitLines(const std::string& text);

// A symbolic link at `link` to `target`, or false and the reason in `why`.
// Wine has none: its CreateSymbolicLinkA answers success and makes
// nothing, so a link counts only once it is there.
bool MakeSymbolicLink(const std::string& target, const std::string& link, std::string& why);
// Whether a link can be made in `folder` (tried there, then removed). On
// Windows a NOTE line says when not, as a test then leaves its link cases
// out; Windows has links, Wine does not.
bool SymbolicLinksWork(const std::string& folder);

// The line end a text-mode file holds.
#if defined(_WIN32)
inline const char kTextLineEnd[] = "\r\n";
#else
inline const char kTextLineEnd[] = "\n";
#endif

#endif
