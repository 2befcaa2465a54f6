#pragma once
// The process-wide language table: every visible text is looked up by message key.
// Providers lay texts down for a Windows language identifier (LANGID); selecting a
// language rebuilds the table from English up and tells every registered client to
// reload its texts. Nothing is read from or written to disk.
//
// Threads: LangText, SetLanguage and GetLangTable hold one lock for their whole table
// access, so a lookup from any thread never sees a half-built table. Registration and
// the client broadcast belong to the main thread.

#include <QList>
#include <QString>
#include <QtGlobal>

// One table entry: a message key and its text (which may be empty).
struct LangStr {
    QString Name;
    QString Value;
};

// Adds texts for a LANGID with SetLangText.
using TLangProviderProc = void (*)(qint32 langId);

// Implemented by everything that shows texts; ReloadLang re-reads them with LangText.
class ILangClient {
public:
    virtual ~ILangClient() = default;
    virtual void ReloadLang() = 0;
};

// Unit start-up: selects the system default language (the user's locale), then registers
// the built-in tables, so the table holds English and the system language over it.
void wynLangInitialize();
// Unit shutdown: forgets the clients and providers and empties the table.
void wynLangFinalize();

// The text for the key (exact, case-sensitive match), or the key itself when the table
// has no entry for it. An entry with an empty text gives the empty text.
QString LangText(const QString& key);

// Replaces the text of an existing key in place, or appends a new entry. Takes no lock:
// it is meant for providers, which run under SetLanguage's lock or during start-up.
void SetLangText(const QString& key, const QString& text);

// Empties the table, stores the language, lets every provider (in registration order)
// lay down English (1033) and then langId, and finally tells every client. An exception
// from a provider propagates; the clients are then not told.
void SetLanguage(qint32 langId);
// The LANGID last passed to SetLanguage.
qint32 GetLanguage();

// Appends a provider (the list never shrinks) and lets it add its English texts and then
// those of the current language at once, then tells every client. Start-up only.
void RegisterLangProvider(TLangProviderProc proc);

// Appends a client (not owned) and calls its ReloadLang once. A client unregisters
// before it is destroyed. A null pointer is ignored.
void RegisterLangClient(ILangClient* client);
// Removes the first entry for the client; an unknown client is ignored.
void UnregisterLangClient(ILangClient* client);
// Calls ReloadLang on every client, the last registered first.
void ReloadLangClients();

// A client's registration that ends with this object. Register may come late in the
// owner's constructor (registering reloads the texts at once, so the owner's widgets must
// exist by then); as a member, it unregisters the owner also when the rest of that
// constructor throws and the owner's destructor never runs.
class TLangClientRegistration {
public:
    TLangClientRegistration() = default;
    ~TLangClientRegistration() { Reset(); }
    TLangClientRegistration(const TLangClientRegistration&) = delete;
    TLangClientRegistration& operator=(const TLangClientRegistration&) = delete;

    // Registers AClient (RegisterLangClient), ending any former registration first.
    void Register(ILangClient* AClient);
    // Unregisters the client, if one is registered.
    void Reset();

private:
    ILangClient* FClient = nullptr;
};

// A copy of the table in its order, for inspection.
QList<LangStr> GetLangTable();

// The columns of the built-in tables, and the one a LANGID takes its texts from: German,
// Spanish, French, Japanese and Russian for their LANGIDs, English for every other.
enum TBuiltInLanguage { English, German, Spanish, French, Japanese, Russian, LanguageCount };
TBuiltInLanguage BuiltInLanguage(qint32 langId);
// A key with its text in each built-in language, in TBuiltInLanguage order; nullptr where
// a language leaves the key out (it then keeps the text it had).
struct TLangRow {
    const char16_t* Key;
    const char16_t* Texts[LanguageCount];
};
// Sets each row's text in the built-in language a LANGID selects.
void SetLangRows(const TLangRow* ARows, size_t ACount, qint32 langId);

// The built-in provider: English for every LANGID except those of the German, Spanish,
// French, Japanese and Russian tables, which give their own texts for the shared keys.
void BuiltInLangProvider(qint32 langId);

