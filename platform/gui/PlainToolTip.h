#pragma once
// Tool tips for text from a file or a file name. Qt shows a tool tip that looks like
// markup as rich text, and rich text loads the pictures it names (a FIFO or /dev/zero
// would hang or exhaust the program), so such text is never handed over as it stands.

#include <QString>

// A tool tip showing AText (bounded by HeadText) exactly as written: escaped, inside a
// paragraph that keeps its white space, so that Qt takes it as rich text whose content
// is the text. Empty for an empty text (no tool tip).
QString PlainToolTip(const QString& AText);
