#pragma once

#include <string>

namespace nimbal::bench {

// Makes a fresh folder /tmp/<prefix>XXXXXX, points HOME at it and makes this
// process its console user, so that everything a benchmark writes or keys on
// stays in that folder, nowhere near a real home. False when the folder
// cannot be made.
bool makeBenchHome(const char* prefix);

// The folder made by makeBenchHome.
const std::string& benchHome();

// A fresh HOME for one measurement, so that no run finds what an earlier one
// left: the folder /tmp/<prefix>XXXXXX is made and HOME pointed at it for the
// object's life; the folder and everything in it go with the object, and
// HOME points back where it pointed before. The console user stays whoever
// makeBenchHome made it.
class TemporaryHome {
public:
    explicit TemporaryHome(const char* prefix);
    TemporaryHome(const TemporaryHome&) = delete;
    TemporaryHome& operator=(const TemporaryHome&) = delete;
    ~TemporaryHome();

    // Empty when the folder could not be made; HOME is then left alone.
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

} // namespace nimbal::bench
