#pragma once
// The program's own message keys: column headers, filter commands and filtering progress
// (English texts in every language), and the Edit menu, find bar, archive references, file
// offsets, accessible names, the rules and start-up messages (translated in the six
// built-in languages).

#include <QStringList>
#include <QtGlobal>

// Unit start-up, after wynLangInitialize: registers PListLangProvider.
void PListLangInitialize();

// Adds the program's keys with their texts for the LANGID.
void PListLangProvider(qint32 langId);

// The text for key with each "%s" replaced by the next of args, in one pass (so an
// argument holding "%s" stays as it is); a "%s" beyond the last argument is dropped.
QString LangFormat(const QString& key, const QStringList& args);
