#pragma once
// Highlight rules: a rule tests a value's path text (plain text or a PCRE2 regular
// expression) and carries the colours and comment of the rows it matches. A rule list
// owns its rules, reads and writes them as a text file of one rule per line, and tells
// its listeners when they change.
//
// Rule line: five double-quoted fields separated by commas, for example
//   "0","Version","000000FF","20000000","version keys"
// UseRegExp ("0"/"1"), Rule, FontColor and BackColor (hex), Comment. Inside a field two
// double quotes stand for one. Lines are trimmed of characters up to U+0020; empty lines
// and lines starting with ";" are skipped.

#include <QByteArray>
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QtGlobal>

#include <memory>
#include <vector>

class TStream;
class TPListRuleSource;
struct pcre2_real_code_8;

// A colour code: 0x00BBGGRR (red in the lowest byte), 0xFF0000nn for the system colour
// number nn, or clDefault for "keep the view's own colour".
using TColor = quint32;

constexpr TColor clDefault = 0x20000000;
constexpr TColor clWindow = 0xFF000005;
constexpr TColor clWindowText = 0xFF000008;
constexpr TColor clHighlight = 0xFF00000D;
constexpr TColor clHighlightText = 0xFF00000E;

// Listener of a rule list.
class IPListRuleClient {
public:
    virtual ~IPListRuleClient() = default;
    virtual void OnRulesChange() = 0;
};

// A path text prepared once for the tests of many rules: its ASCII upper-case form and its
// UTF-8 form with line ends made LF are each made the first time a rule needs them. Rules
// see the text with unpaired surrogates as U+FFFD, as lodestar-dump prints it and Copy
// puts it on the clipboard (UTF-8 cannot hold them).
class TRuleSubject {
public:
    explicit TRuleSubject(const QString& AText);
    const QString& GetText() const { return FText; }
    const QString& GetUpper() const;
    const QByteArray& GetUtf8() const;

private:
    const QString FText;
    mutable QString FUpper;
    mutable QByteArray FUtf8;
    mutable bool FHasUpper = false;
    mutable bool FHasUtf8 = false;
};

// What testing a regular expression against a subject gave. A pattern that backtracks at
// length (nested repeats such as "(a+)+$") is stopped by PCRE2's match and depth limits,
// which grow with the subject's length: enough for any sane pattern to finish, small
// enough that one test of a row's text ends within about a millisecond.
enum class TRegExpMatch { NoMatch, Match, TooCostly };

// A PCRE2 regular expression in UTF mode with any newline convention, compiled once (with
// the JIT where it helps) and matched against UTF-8 subjects. Shared by the highlight
// rules and the tree's find.
class TRegExpPattern {
public:
    ~TRegExpPattern();
    TRegExpPattern(const TRegExpPattern&) = delete;
    TRegExpPattern& operator=(const TRegExpPattern&) = delete;

    // The compiled pattern, or nullptr when it does not compile; AError then gets PCRE2's
    // message and AErrorOffset the offset in the pattern, counted in UTF-16 units.
    static std::unique_ptr<TRegExpPattern> Compile(const QString& APattern, bool ACaseless,
                                                   QString* AError = nullptr, qsizetype* AErrorOffset = nullptr);
    // Whether the pattern finds a non-empty match anywhere in the subject, which must be
    // valid UTF-8 (as QString::toUtf8 and QStringEncoder make it; it is not checked again
    // on every match). TooCostly when the match or depth limit (or the heap) ran out
    // first; any other failure counts as no match. Never throws.
    TRegExpMatch Match(QByteArrayView AUtf8Subject) const;
    // The match found (a pattern too costly for the subject finds none).
    bool Matches(QByteArrayView AUtf8Subject) const { return Match(AUtf8Subject) == TRegExpMatch::Match; }

    // ASCII characters every match must hold, as PCRE2 works them out (the first code
    // unit, the last literal one); none when it knows of none. For a caseless pattern either letter
    // case of a unit may stand in the subject.
    QByteArray GetRequiredUnits() const;

private:
    TRegExpPattern() = default;
    pcre2_real_code_8* FCode = nullptr;
};

class TPListRule {
public:
    // Appends the rule to AOwner's list when given, which then owns it (so an owned rule
    // is made with new); nobody is notified.
    explicit TPListRule(TPListRuleSource* AOwner = nullptr);
    // Leaves the owner's list, if any; nobody is notified.
    virtual ~TPListRule();

    TPListRule(const TPListRule&) = delete;
    TPListRule& operator=(const TPListRule&) = delete;

    // True when AText (a value's path text) passes the rule's test. An empty rule never
    // matches. Plain text: a substring test, caseless for ASCII letters only. Regular
    // expression: caseless, UTF-8, any newline, a match must not be empty. A pattern that
    // does not compile, or a match that fails, counts as no match; so does a pattern too
    // costly for the text (see TRegExpMatch), which IsTooCostly then tells. Never throws.
    bool IsRule(const QString& AText) const { return IsRule(TRuleSubject(AText)); }
    bool IsRule(const TRuleSubject& ASubject) const;
    // A test ran into PCRE2's limits since the rule's pattern was last set: whoever sees
    // this turn true reports the rule, so it is reported once.
    bool IsTooCostly() const { return FTooCostly; }

    // The rule as one line of the rule file, and its parser. Parsing stores each field as
    // it is read, so a line that fails leaves the fields before the failure set; the
    // owner is notified once, also on failure.
    QString GetAsString() const;
    void SetAsString(const QString& Value);

    TPListRuleSource* GetOwner() const { return FOwner; }

    // Setters store and notify the owner only when the value changes.
    bool GetUseRegExp() const { return FUseRegExp; }
    void SetUseRegExp(bool Value);
    const QString& GetRule() const { return FRule; }
    void SetRule(const QString& Value);
    TColor GetFontColor() const { return FFontColor; }
    void SetFontColor(TColor Value);
    TColor GetBackColor() const { return FBackColor; }
    void SetBackColor(TColor Value);
    const QString& GetComment() const { return FComment; }
    void SetComment(const QString& Value);

private:
    friend class TPListRuleSource;

    void Changed();
    void PrepareTest();

    TPListRuleSource* FOwner = nullptr;
    bool FUseRegExp = true;
    QString FRule;
    TColor FFontColor = clDefault;
    TColor FBackColor = clDefault;
    QString FComment;

    // Derived from FRule and FUseRegExp, rebuilt whenever either changes: the ASCII
    // upper-cased text of a plain rule, or the compiled pattern of a regular expression
    // (null when it does not compile).
    QString FUpperRule;
    std::unique_ptr<TRegExpPattern> FPattern;
    mutable bool FTooCostly = false;
};

// An ordered list of rules that owns them. A QObject only so that the views holding a
// reference can be told when it is destroyed (QPointer, destroyed()); it emits no
// signals of its own. Listeners are not owned.
class TPListRuleSource : public QObject {
public:
    explicit TPListRuleSource(QObject* AOwner = nullptr);
    // Clears the list, which notifies the listeners still registered.
    ~TPListRuleSource() override;

    // Frees every rule, last first, inside one update.
    void Clear();

    // Appends the listener and calls its OnRulesChange at once, even inside an update.
    void AddClient(IPListRuleClient* APListViewer);
    // Removes the listener without calling it; an unknown listener is ignored.
    void RemoveClient(IPListRuleClient* APListViewer);

    // Calls OnRulesChange on every listener, last registered first, unless an update is open.
    void Notify();
    void BeginUpdate();
    void EndUpdate();

    // Replace all rules with those read from the stream (from its position to its end) or
    // file. A file or stream with a byte-order mark is read as UTF-8, UTF-16LE or UTF-16BE;
    // without one as UTF-8 when the bytes are valid UTF-8, else as Windows-1252. A bad line
    // stops the load: the rules before it stay, the failing one stays partly set, the
    // listeners are told once and the error is raised. A file that cannot be opened raises
    // EFOpenError and leaves the rules as they were.
    void LoadFromStream(TStream& AStream);
    void LoadFromFile(const QString& AFileName);
    // Write every rule as UTF-8 with a byte-order mark, each line ended by CR LF.
    void SaveToStream(TStream& AStream) const;
    void SaveToFile(const QString& AFileName) const;

    int GetRuleCount() const { return int(FRules.size()); }
    // Raises EListError when Index is out of range.
    TPListRule* GetRules(int Index) const;

private:
    friend class TPListRule;

    std::vector<std::unique_ptr<TPListRule>> FRules;
    std::vector<IPListRuleClient*> FClients;
    int FUpdateRef = 0;
};
