#pragma once
// The tempo dialog on a tempo mark already in the score.
class COperationRecorder;
class CTempoMarkChunk;

// The mark's beat, dots and speed in the tempo dialog; what the user changes is one step "Tempo mark
// properties". False when the dialog was cancelled or nothing changed.
bool EditTempoMark(COperationRecorder& recorder, CTempoMarkChunk& mark);
