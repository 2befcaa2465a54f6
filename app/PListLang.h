#pragma once
// The program's own message keys: column headers, filter commands and filtering progress
// (English texts in every language), and the Edit menu, find bar, archive references and
// file offsets and accessible names (translated in the six built-in languages).

#include <QtGlobal>

// Unit start-up, after wynLangInitialize: registers PListLangProvider.
void PListLangInitialize();

// Adds the program's keys for a LANGID (the newer ones translated as the built-in tables
// choose the language).
void PListLangProvider(qint32 langId);
