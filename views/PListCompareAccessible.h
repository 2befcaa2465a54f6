#pragma once
// A side of a comparison as assistive technology sees it: a tree table whose rows are the
// rows shown and whose cells are the margin (its symbol), Type, Name and Value. Every cell
// of a row describes the row's state on that side: "Removed", "Added", "Changed", or "Not
// in this document" on a gap, so the marks do not depend on colour or a symbol. Children
// are the cells row by row, four to a row; cells are made when asked for and all dropped
// when the rows change.

// Installs the factory for TPListCompareSide; only the first call does anything.
void InstallPListCompareAccessible();
