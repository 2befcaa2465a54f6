#pragma once
// Finding rows of the property-list tree. A pattern is plain text or a PCRE2 regular
// expression (UTF mode), letter case ignored unless asked; it is tested against a row's
// name and value texts in full (the document's own: not the index or count an empty cell
// of the tree shows), or against the row's path text as the highlight rules see it. A scan counts every match of a document a slice at a time, starting at a given row
// and wrapping around, so the first match is known long before the count is done.
//
// No widgets here: the find bar, the tests and bench/find-in-tree share it.

#include "views/PListRuleSource.h"
#include "views/PListTreeRows.h"

#include <QString>
#include <QStringEncoder>

#include <memory>
#include <string>
#include <vector>

class TwynPListObject;
class TwynPListData;

struct TPListFindOptions {
    QString Text;
    bool MatchCase = false;
    bool RegExp = false;
    bool Paths = false;
};

class TPListFindPattern {
public:
    // Prepares the options. False for a regular expression that does not compile: the
    // error then holds PCRE2's message and the offset where it failed.
    bool SetOptions(const TPListFindOptions& AOptions);
    const TPListFindOptions& GetOptions() const { return FOptions; }
    // True when the pattern can match: a text that is not empty (and compiled).
    bool CanMatch() const;
    const QString& GetError() const { return FError; }
    qsizetype GetErrorOffset() const { return FErrorOffset; }

    // The node's name or value text matches (the Paths option is not looked at).
    bool MatchesNode(const TwynPListObject* ANode) const { return TestNode(ANode) == TRegExpMatch::Match; }
    // The same, telling a regular expression too costly for a text (see TRegExpMatch) from
    // no match: a name too costly to test gives TooCostly, the value is not tested then.
    TRegExpMatch TestNode(const TwynPListObject* ANode) const;
    TRegExpMatch TestText(const QString& AText) const;
    // A regular expression's test of a subject already prepared as the rules prepare it
    // (UTF-8, line ends made LF); plain text is tested on the text (and is never too costly).
    TRegExpMatch TestSubject(const QString& AText, QByteArrayView AUtf8) const;

private:
    TRegExpMatch TestPayload(const TwynPListData* AData) const;
    TRegExpMatch TestAscii(QByteArrayView AText) const;

    TPListFindOptions FOptions;
    std::unique_ptr<TRegExpPattern> FRegExp;
    QString FError;
    qsizetype FErrorOffset = -1;
    // Plain text made only of ASCII characters is searched without making texts first:
    // its characters, folded unless the case must match.
    std::u16string FAsciiNeedle;
    // Whether such a text can occur in the text of a real number, or of a date (in its
    // calendar form or, for a date that has none, its bytes in hex).
    bool FRealsCanMatch = true;
    bool FDatesCanMatch = true;
};

// Path texts of nodes visited mostly in pre-order: a node's path is its parent's path
// followed by its own part, so consecutive rows share the work. Any order gives the
// right text; a jump elsewhere only costs a walk up to the root.
class TPListPathWalker {
public:
    // AUtf8: also keep the path as a regular expression's subject (GetUtf8).
    explicit TPListPathWalker(bool AUtf8 = false) : FWithUtf8(AUtf8) {}
    const QString& PathOf(const TwynPListObject* ANode);
    // The last path in UTF-8 with line ends made LF.
    const QByteArray& GetUtf8() const { return FUtf8; }

private:
    void Append(const TwynPListObject* ANode, bool AWhole);

    struct TLevel {
        const TwynPListObject* Node;
        qsizetype Length;
        qsizetype Utf8Length;
    };
    bool FWithUtf8;
    std::vector<TLevel> FLevels;
    QString FPath;
    QByteArray FUtf8;
    QStringEncoder FEncoder{QStringConverter::Utf8, QStringConverter::Flag::Stateless};
};

// Tests a pattern against rows, with the path text when the pattern matches paths.
class TPListRowMatcher {
public:
    explicit TPListRowMatcher(const TPListFindPattern& APattern)
        : FPattern(APattern), FPaths(APattern.GetOptions().RegExp)
    {
    }
    TRegExpMatch Test(const TwynPListObject* ANode);

private:
    const TPListFindPattern& FPattern;
    TPListPathWalker FPaths;
};

// Counts the matches over every row of a tree's rows (collapsed ones included), from a
// start row to the last row and then from the first row up to the start. The rows and the
// pattern must stay as they are until the scan is done or started again. A row the
// pattern is too costly for ends the scan there: it is done, with the matches found
// before that row.
class TPListFindScan {
public:
    void Start(const TPListTreeRows& ARows, const TPListFindPattern& APattern, quint32 AStart);
    // Tests up to AMaxRows more rows; true once every row has been tested (or the scan
    // ended on a row too costly).
    bool Step(quint32 AMaxRows);
    bool IsDone() const { return FDone; }
    bool IsStarted() const { return FRows != nullptr; }
    // The row that ended the scan as too costly for the pattern, kNoRow when none did.
    quint32 GetTooCostlyRow() const { return FTooCostlyRow; }
    // Ends the scan as too costly at ARow, found so by another test of the same pattern.
    void StopTooCostly(quint32 ARow);
    // The first match in scan order (at or after the start row, wrapping), kNoRow when
    // none has been found yet.
    quint32 GetFirstMatch() const { return FFirstMatch; }
    // Every match in row order, once done.
    const std::vector<quint32>& GetMatches() const { return FMatches; }
    // Which of the matches (from 0) a row is, -1 when it is not one; once done.
    qint64 IndexOf(quint32 ARow) const;

    // Every match of a pattern over all rows, counted at once.
    static quint32 CountMatches(const TPListTreeRows& ARows, const TPListFindPattern& APattern);

private:
    void Finish();

    const TPListTreeRows* FRows = nullptr;
    std::unique_ptr<TPListRowMatcher> FMatcher;
    quint32 FStart = 0;
    quint32 FNext = 0;       // the next row to test
    bool FWrapped = false;   // testing rows before the start
    bool FDone = false;
    quint32 FFirstMatch = TPListTreeRows::kNoRow;
    quint32 FTooCostlyRow = TPListTreeRows::kNoRow;
    std::vector<quint32> FMatches;   // from the start row to the end, then (once done) all
    std::vector<quint32> FBefore;    // matches before the start row
};
