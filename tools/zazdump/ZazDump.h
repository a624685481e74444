#pragma once
// A readable listing of a ZAZ file for developers: the header, one line per record (offset, tag, length,
// id) and the decoded body of the kinds the dumper knows. Any bytes are safe to dump: a damaged frame ends
// the listing with a line that says where and why.
#include <cstdint>
#include <ostream>
#include <vector>

// True when the file was well-formed as far as the dumper can tell.
bool DumpZaz(const std::vector<uint8_t>& bytes, std::ostream& out);
