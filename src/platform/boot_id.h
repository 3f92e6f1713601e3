#pragma once

#include <string>

namespace vorl {

// The system's name for the current boot: a new one each time the machine starts. What a program
// wrote to a file and did not flush is still in the system's care (it reaches the disk in time)
// while the boot is the same, even after the program was killed; only a stop of the machine can
// lose it. Empty where the system does not say (then nothing may rely on it).
std::string BootId();

}  // namespace vorl
