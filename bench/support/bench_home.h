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

} // namespace nimbal::bench
