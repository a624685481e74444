#pragma once
// The layout's geometry alone, for readers of the layout such as the exports: the columns of each line's
// start and end and each measure's place along its rows, laid out again without the editor's hit
// rectangles and handles, which cost far more and which such readers never look at.
//
// A row keeps the rectangles and handles it has. Where this moves what they were placed by (a column, a
// measure), the row builds them again in full, so no reader of them finds a row half laid out.

class CScore;
class CSystemBlock;

// One line: its header and trailer, then each row's measures placed as building its hit rectangles places
// them.
void RelayoutLineGeometry(CSystemBlock& block);
// Every line of every page of the score.
void RelayoutAllPageGeometry(CScore& score);
