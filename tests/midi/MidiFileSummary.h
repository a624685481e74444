#pragma once
// What a MIDI model holds, as the sorted lines the fixture script writes into its .expect files: notes
// (with their tied length), controllers, programs, bends, pressures, tempos, meta and system events and
// the end of each track, each labelled by the track's global number.
#include <string>
#include <vector>

class CMidi;

namespace bvtest {

std::vector<std::string> SummarizeMidi(const CMidi& model);
std::vector<std::string> ReadLines(const std::string& path);
std::vector<unsigned char> ReadBytes(const std::string& path);

} // namespace bvtest
