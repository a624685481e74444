#pragma once
// Fills the model's painter table with the drawing of every notation kind. Called once at start, and by
// tests that draw symbols.
void RegisterNotationPainters();
