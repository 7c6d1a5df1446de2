#pragma once
// The census of seams (a test's, not the program's): every seam whose default does nothing (or only stands
// in until its subsystem exists) is listed once here with the test that tells
// whether the program replaced it. After start-up's wiring, the seams still at
// their defaults are the work the program still lacks.

#include <string>
#include <vector>

/// The names of every seam in the census, in the census's order.
std::vector<std::string> CensusSeams();
/// The names of the seams still at their defaults, in the census's order.
std::vector<std::string> SeamsAtDefault();
