#pragma once
// The Linux side of the Wine prefix the tests run in: what Wine cannot make from the
// Windows side, such as a file that not even an administrator may delete.
#include <string>
#include <vector>

namespace testing_support {

// The Unix path Wine maps a Windows path to; empty when it maps none.
std::string unixPathOf(const std::string& windowsPath);
// Runs a Linux program (its full path first) to its end; true when it exits with 0.
bool runLinux(const std::vector<std::string>& arguments);

// A file marked immutable (chattr +i) for the object's life: every delete, rename or
// write of it fails, whoever asks, while it can still be opened and read.
class ImmutableFile {
public:
    explicit ImmutableFile(const std::string& path);
    ~ImmutableFile();
    ImmutableFile(const ImmutableFile&) = delete;
    ImmutableFile& operator=(const ImmutableFile&) = delete;
    bool marked() const { return marked_; }
    // Takes the mark off before the object's end.
    void release();

private:
    std::string unixPath_;
    bool marked_ = false;
};

}  // namespace testing_support
