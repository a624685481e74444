#pragma once
// The stave table's ossia entries: an ossia found above a stave goes into the table as a stave of its own.
#include "recognition/control/PageModel.h"

namespace recognition {

class CPageRecognizer;

// Inserts an ossia's stave entry at index `at`, above the stave there, which moves one place down and is
// marked as having an ossia; the barline tables move with the staves, the ossia getting its own record
// (an opening line at its left end and the barlines of the stave below inside it). False, nothing
// changed, when the table is full or `at` names no stave.
bool InsertOssiaStave(CPageRecognizer& recognizer, int at, const TStaveRecord& ossia);

} // namespace recognition
