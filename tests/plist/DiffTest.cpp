// Comparing two documents as trees: what is a difference, where it stands (its pointer), the
// order of the entries, and alignments that stay exact on long arrays.

#include "plist/PListDiff.h"
#include "plist/wynPList.h"
#include "support/BPlistBuilder.h"
#include "support/LoadDocument.h"

#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <thread>

namespace {

using B = BPlistBuilder;

QByteArray Xml(const QByteArray& body) { return "<plist version=\"1.0\">" + body + "</plist>"; }

const char* OpName(TPListDiffOp op)
{
    switch (op) {
    case TPListDiffOp::Same: return "=";
    case TPListDiffOp::Removed: return "-";
    case TPListDiffOp::Added: return "+";
    case TPListDiffOp::Changed: return "~";
    }
    return "?";
}

TPListComparison Compare(const TwynPList& a, const TwynPList& b)
{
    TPListComparison comparison;
    EXPECT_TRUE(ComparePLists(*a.GetRoot(), *b.GetRoot(), comparison));
    return comparison;
}

// The differences as "OP POINTER" lines, in order.
QStringList Differences(const QByteArray& a, const QByteArray& b)
{
    const auto docA = LoadDocument(a);
    const auto docB = LoadDocument(b);
    const TPListComparison comparison = Compare(*docA, *docB);
    QStringList lines;
    for (size_t i = 0; i < comparison.Entries.size(); ++i)
        if (comparison.Entries[i].Op != TPListDiffOp::Same)
            lines << QStringLiteral("%1 %2").arg(QLatin1String(OpName(comparison.Entries[i].Op)),
                                                 DiffEntryPointer(comparison, i));
    EXPECT_EQ(quint64(lines.size()), comparison.Differences);
    return lines;
}

QByteArray IntArray(int count, int insertAt = -1, const QByteArray& inserted = {})
{
    QByteArray body = "<array>";
    for (int i = 0; i < count; ++i) {
        if (i == insertAt)
            body += inserted;
        body += "<integer>" + QByteArray::number(i) + "</integer>";
    }
    return body + "</array>";
}

std::unique_ptr<TwynPList> IntArrayDocument(const std::vector<int>& values)
{
    QByteArray body = "<array>";
    for (int v : values)
        body += "<integer>" + QByteArray::number(v) + "</integer>";
    return LoadDocument(Xml(body + "</array>"));
}

} // namespace

TEST(Diff, DifferencesOfSmallDocuments)
{
    struct TCase {
        const char* What;
        QByteArray A, B;
        QStringList Expected;
    };
    const TCase cases[] = {
        {"key order is no difference", "<dict><key>a</key><integer>1</integer><key>b</key><true/></dict>",
         "<dict><key>b</key><true/><key>a</key><integer>1</integer></dict>", {}},
        {"a value changed, removed and added",
         "<dict><key>a</key><integer>1</integer><key>b</key><string>x</string></dict>",
         "<dict><key>a</key><integer>2</integer><key>c</key><string>x</string></dict>", {"~ /a", "- /b", "+ /c"}},
        {"duplicate keys match in order", "<dict><key>k</key><integer>1</integer><key>k</key><integer>2</integer></dict>",
         "<dict><key>k</key><integer>1</integer><key>k</key><integer>3</integer><key>k</key><integer>4</integer></dict>",
         {"~ /k", "+ /k"}},
        {"a type change at a path", "<dict><key>a</key><dict><key>b</key><integer>1</integer></dict></dict>",
         "<dict><key>a</key><dict><key>b</key><string>1</string></dict></dict>", {"~ /a/b"}},
        {"a container on one side is one difference", "<dict><key>a</key><array><true/><false/></array></dict>",
         "<dict><key>z</key><dict><key>x</key><true/></dict></dict>", {"- /a", "+ /z"}},
        {"an array against a dictionary is changed", "<array><array/></array>", "<array><dict/></array>", {"~ /0"}},
        {"one insertion in the middle of a long array", IntArray(1000), IntArray(1000, 500, "<string>new</string>"),
         {"+ /500"}},
        {"one removal in the middle of a long array", IntArray(1000, 321, "<true/>"), IntArray(1000), {"- /321"}},
        {"a stretch gives its pairs, then A's rest, then B's rest",
         "<array><integer>1</integer><integer>2</integer><integer>3</integer><integer>9</integer></array>",
         "<array><integer>1</integer><integer>5</integer><integer>6</integer><integer>7</integer>"
         "<integer>9</integer></array>",
         {"~ /1", "~ /2", "+ /3"}},
        {"paired containers are compared inside", "<array><dict><key>x</key><integer>1</integer></dict></array>",
         "<array><dict><key>x</key><integer>2</integer></dict></array>", {"~ /0/x"}},
        {"keys are escaped in pointers",
         "<dict><key>a/b~c</key><integer>1</integer><key></key><integer>1</integer></dict>",
         "<dict><key>a/b~c</key><integer>2</integer><key></key><integer>2</integer></dict>",
         {"~ /a~1b~0c", "~ /"}},
        {"A's indices above an added element, B's for itself",
         "<array><integer>1</integer><integer>2</integer><array><integer>5</integer></array></array>",
         "<array><integer>2</integer><array><integer>4</integer><integer>5</integer></array></array>",
         {"- /0", "+ /2/0"}},
        {"reals by value: 0 and -0, NaN and NaN", "<array><real>0</real><real>nan</real><real>1.5</real></array>",
         "<array><real>-0.0</real><real>nan</real><real>1.25</real></array>", {"~ /2"}},
        {"strings by text, data by bytes, dates by instant",
         "<array><string>caf\xC3\xA9</string><data>AAEC</data><date>2020-01-01T00:00:00Z</date></array>",
         "<array><string>caf\xC3\xA9</string><data>AAED</data><date>2020-01-01T00:00:00Z</date></array>", {"~ /1"}},
        {"different roots", "<integer>1</integer>", "<string>1</string>", {"~ "}},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(Differences(Xml(c.A), Xml(c.B)), c.Expected) << c.What;
}

TEST(Diff, LargeDictionariesInAnotherKeyOrder)
{
    std::vector<int> order(2000);
    for (int i = 0; i < 2000; ++i)
        order[size_t(i)] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    const auto entry = [](int i, int value) {
        return "<key>k" + QByteArray::number(i) + "</key><integer>" + QByteArray::number(value) + "</integer>";
    };
    QByteArray a = "<dict>", b = "<dict><key>new</key><true/>";
    for (int i = 0; i < 2000; ++i) {
        a += entry(i, i);
        if (order[size_t(i)] != 7)
            b += entry(order[size_t(i)], order[size_t(i)] == 100 ? -1 : order[size_t(i)]);
    }
    EXPECT_EQ(Differences(Xml(a + "</dict>"), Xml(b + "</dict>")), QStringList({"- /k7", "~ /k100", "+ /new"}));
}

TEST(Diff, EqualValuesOfOtherStoredWidthsAndStringKinds)
{
    // Each row: two encodings of the same value, or (false) of different ones.
    const QByteArray int128Max64 = char(0x14) + BigEndianBytes(0, 8) + BigEndianBytes(~quint64(0), 8);
    const QByteArray int128Five = char(0x14) + BigEndianBytes(0, 8) + BigEndianBytes(5, 8);
    const QByteArray float15 = char(0x22) + BigEndianBytes(0x3FC00000, 4);
    struct TCase {
        const char* What;
        QByteArray A, B;
        bool Equal;
    };
    const TCase cases[] = {
        {"1 in 1 and 8 bytes", B::Int(1), char(0x13) + BigEndianBytes(1, 8), true},
        {"5 in 1 and 16 bytes", B::Int(5), int128Five, true},
        {"-1 is not 2^64-1", B::Int(-1), int128Max64, false},
        {"255 in 1 byte is not -1", B::Int(255), B::Int(-1), false},
        {"a 32-bit and a 64-bit real", float15, B::Real(1.5), true},
        {"ASCII and UTF-16 strings", B::Ascii("abc"), B::Utf16(QStringLiteral("abc")), true},
        {"ANSI and UTF-16 strings", B::Ascii("\x80uro"), B::Utf16(QString::fromUtf8("\xE2\x82\xAC" "uro")), true},
        {"strings of other texts", B::Ascii("abc"), B::Utf16(QStringLiteral("abd")), false},
        {"empty strings of both kinds", B::Ascii(""), B::Utf16(QString()), true},
        {"UIDs of 1 and 2 bytes", B::Uid("\x07"), B::Uid(QByteArray("\x00\x07", 2)), true},
        {"a UID is no integer", B::Uid("\x07"), B::Int(7), false},
        {"booleans", B::Bool(true), B::Bool(false), false},
        {"dates", B::Date(1000.5), B::Date(1000.5), true},
    };
    for (const TCase& c : cases) {
        for (const bool inArray : {false, true}) {
            B a, b;
            if (inArray) {
                // In an array equality also decides the alignment.
                a.Add(a.Array({1, 2}));
                a.Add(B::Ascii("first"));
                b.Add(b.Array({1, 2, 3}));
                b.Add(B::Ascii("first"));
                b.Add(c.B);
                b.Add(B::Ascii("last"));
            } else {
                b.Add(c.B);
            }
            a.Add(c.A);
            const auto docA = LoadDocument(a.Build());
            const auto docB = LoadDocument(b.Build());
            const TPListComparison comparison = Compare(*docA, *docB);
            EXPECT_EQ(comparison.Differences, (c.Equal ? 0u : 1u) + (inArray ? 1u : 0u))
                << c.What << (inArray ? " in an array" : "");
        }
    }
}

TEST(Diff, EntriesWalkBothTreesInTheAlignedOrder)
{
    const auto a = LoadDocument(Xml("<dict><key>a</key><integer>1</integer><key>b</key><array><true/><false/></array>"
                            "<key>d</key><dict><key>x</key><true/></dict></dict>"));
    const auto b = LoadDocument(Xml("<dict><key>c</key><integer>3</integer><key>b</key><array><false/></array>"
                            "<key>a</key><integer>1</integer></dict>"));
    const TPListComparison comparison = Compare(*a, *b);
    const auto name = [](const TwynPListObject* node) {
        return !node ? QStringLiteral("-") : node->GetName() ? node->GetNameAsString() : QStringLiteral("_");
    };
    const auto index = [](quint32 i) { return i == kNoDiffIndex ? qint64(-1) : qint64(i); };
    QStringList entries;
    for (const TPListDiffEntry& e : comparison.Entries)
        entries << QStringLiteral("%1 %2 %3 %4 %5")
                       .arg(e.Depth)
                       .arg(QLatin1String(OpName(e.Op)))
                       .arg(name(e.A), name(e.B))
                       .arg(index(e.IndexA) * 10 + index(e.IndexB));
    // A's keys in A's order, B's own after them; the removed dictionary is not entered.
    EXPECT_EQ(entries, QStringList({"0 = _ _ -11", "1 = a a 2", "1 = b b 11", "2 - _ - -1", "2 = _ _ 10", "1 - d - 19",
                                    "1 + - c -10"}));
    EXPECT_EQ(comparison.Differences, 3u);
    EXPECT_EQ(comparison.Entries[0].A, a->GetRoot());
    EXPECT_EQ(comparison.Entries[0].B, b->GetRoot());
}

TEST(Diff, EmbeddedDocumentsAreComparedAsDocuments)
{
    // The same dictionary written with its keys in two orders: other bytes, equal documents.
    const auto document = [](bool reversed, int value) {
        B inner;
        inner.Add(reversed ? inner.Dict({2, 1}, {4, 3}) : inner.Dict({1, 2}, {3, 4}));
        inner.Add(B::Ascii("k"));
        inner.Add(B::Ascii("n"));
        inner.Add(B::Int(value));
        inner.Add(B::Ascii("text"));
        return inner.Build();
    };
    const auto outer = [](const QByteArray& blob) {
        B b;
        b.Add(b.Dict({1}, {2}));
        b.Add(B::Ascii("blob"));
        b.Add(B::Data(blob));
        return LoadDocument(b.Build());
    };
    const auto count = [](const TwynPList& a, const TwynPList& b) { return Compare(a, b).Differences; };
    const auto plain = outer(document(false, 1));
    ASSERT_EQ(plain->GetRoot()->GetItems(0)->GetCount(), 1); // the embedded root
    EXPECT_EQ(count(*plain, *outer(document(true, 1))), 0u);

    // A difference inside continues below the data value, whose root adds no level to the path.
    const auto changed = outer(document(true, 2));
    const TPListComparison comparison = Compare(*plain, *changed);
    ASSERT_EQ(comparison.Differences, 1u);
    const auto it = std::find_if(comparison.Entries.begin(), comparison.Entries.end(),
                                 [](const TPListDiffEntry& e) { return e.Op != TPListDiffOp::Same; });
    EXPECT_EQ(it->Depth, 3u);
    EXPECT_EQ(DiffEntryPointer(comparison, size_t(it - comparison.Entries.begin())), QStringLiteral("/blob/k"));

    // Only one side holds a document: the two are data.
    EXPECT_EQ(count(*plain, *outer("plain bytes")), 1u);
    // Roots of other kinds stand at the data value's place.
    B arrayDoc;
    arrayDoc.Add(arrayDoc.Array({}));
    const auto withArray = outer(arrayDoc.Build());
    const TPListComparison rootsDiffer = Compare(*plain, *withArray);
    ASSERT_EQ(rootsDiffer.Differences, 1u);
    EXPECT_EQ(rootsDiffer.Entries.back().Depth, 2u);
    EXPECT_EQ(rootsDiffer.Entries.back().Op, TPListDiffOp::Changed);
    EXPECT_EQ(DiffEntryPointer(rootsDiffer, rootsDiffer.Entries.size() - 1), QStringLiteral("/blob"));
}

// A dictionary key that is an array (a damaged file) leaves its elements under the value
// read after it: those rows are compared too.
TEST(Diff, ValuesWithChildrenInADamagedFile)
{
    const auto document = [](int inner) {
        B b;
        b.Add(b.Dict({1}, {3}));
        b.Add(b.Array({2}));
        b.Add(B::Int(inner));
        b.Add(B::Uid("\x05"));
        return LoadDocument(b.Build());
    };
    const auto a = document(1);
    ASSERT_EQ(a->GetRoot()->GetItems(0)->GetCount(), 1);
    TPListComparison self = Compare(*a, *a);
    EXPECT_EQ(self.Differences, 0u);
    EXPECT_EQ(self.Entries.size(), 3u);

    const auto b = document(2);
    const TPListComparison comparison = Compare(*a, *b);
    ASSERT_EQ(comparison.Differences, 1u);
    EXPECT_EQ(comparison.Entries.back().Op, TPListDiffOp::Changed);
    EXPECT_EQ(comparison.Entries.back().Depth, 2u);
}

TEST(Diff, BinaryAgainstXmlOfTheSameDocument)
{
    B b;
    b.Add(b.Dict({1, 2, 3}, {4, 5, 6}));
    b.Add(B::Ascii("name"));
    b.Add(B::Ascii("list"));
    b.Add(B::Ascii("when"));
    b.Add(B::Utf16(QString::fromUtf8("na\xC3\xAFve")));
    b.Add(b.Array({7, 8}));
    b.Add(B::Date(0));
    b.Add(B::Int(-5));
    b.Add(B::Real(0.25));
    const auto binary = LoadDocument(b.Build());
    const auto xml = LoadDocument(Xml("<dict><key>list</key><array><integer>-5</integer><real>0.25</real></array>"
                              "<key>when</key><date>2001-01-01T00:00:00Z</date>"
                              "<key>name</key><string>na\xC3\xAFve</string></dict>"));
    const TPListComparison comparison = Compare(*binary, *xml);
    EXPECT_EQ(comparison.Differences, 0u);
    EXPECT_EQ(comparison.Entries.size(), 6u);
}

// Random arrays over a few values: the matched elements are as many as a longest common
// subsequence has, found by the textbook table.
TEST(Diff, ArrayAlignmentIsALongestCommonSubsequence)
{
    std::mt19937 random(20);
    for (int round = 0; round < 200; ++round) {
        std::vector<int> a(random() % 40), b(random() % 40);
        for (int& v : a)
            v = int(random() % 4);
        for (int& v : b)
            v = int(random() % 4);
        std::vector<std::vector<int>> table(a.size() + 1, std::vector<int>(b.size() + 1, 0));
        for (size_t i = 1; i <= a.size(); ++i)
            for (size_t j = 1; j <= b.size(); ++j)
                table[i][j] = a[i - 1] == b[j - 1] ? table[i - 1][j - 1] + 1 : std::max(table[i - 1][j], table[i][j - 1]);

        const auto docA = IntArrayDocument(a);
        const auto docB = IntArrayDocument(b);
        const TPListComparison comparison = Compare(*docA, *docB);
        int matched = 0;
        int lastA = -1, lastB = -1;
        for (const TPListDiffEntry& e : comparison.Entries) {
            if (e.Depth != 1 || e.Op != TPListDiffOp::Same)
                continue;
            ++matched;
            EXPECT_GT(int(e.IndexA), lastA);
            EXPECT_GT(int(e.IndexB), lastB);
            lastA = int(e.IndexA);
            lastB = int(e.IndexB);
        }
        EXPECT_EQ(matched, table[a.size()][b.size()]) << "round " << round;
    }
}

// Too many differences for the exact search: each change, insertion and removal is still
// found as one difference.
TEST(Diff, LongArraysWithScatteredDifferences)
{
    QByteArray a = "<array>", b = "<array>";
    int expected = 0;
    for (int i = 0; i < 20000; ++i) {
        const QByteArray value = "<string>item " + QByteArray::number(i) + "</string>";
        a += value;
        if (i % 1000 == 250) {
            ++expected; // removed
        } else if (i % 50 == 7) {
            b += "<string>changed " + QByteArray::number(i) + "</string>";
            ++expected;
        } else {
            b += value;
        }
        if (i % 1000 == 500) {
            b += "<integer>" + QByteArray::number(i) + "</integer>";
            ++expected;
        }
    }
    const auto docA = LoadDocument(Xml(a + "</array>"));
    const auto docB = LoadDocument(Xml(b + "</array>"));
    const TPListComparison comparison = Compare(*docA, *docB);
    EXPECT_EQ(comparison.Differences, quint64(expected));
    for (size_t i = 0; i < comparison.Entries.size(); ++i) {
        const TPListDiffEntry& e = comparison.Entries[i];
        if (e.Op == TPListDiffOp::Added) {
            EXPECT_EQ(e.B->GetMarker() >> 4, 0x1) << DiffEntryPointer(comparison, i).toStdString();
        }
        if (e.Op == TPListDiffOp::Changed) {
            EXPECT_TRUE(e.B->GetDataAsString().startsWith(QStringLiteral("changed"))) << e.IndexA;
        }
    }
}

// An array of a few values repeated, none of them once only: nothing to anchor on, and too
// many differences for one exact search. The differences stay about as many as the edits
// (an exact alignment gives 463 here), far from the cascade of a pairing in order.
TEST(Diff, LongArraysOfFewValues)
{
    std::mt19937 random(3);
    std::vector<int> a(30000);
    for (int& v : a)
        v = int(random() % 3);
    std::vector<int> b;
    int edits = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        if (i % 97 == 50) {
            b.push_back(a[i] + 10); // changed
            ++edits;
        } else if (i % 1009 == 500) {
            ++edits; // removed
        } else {
            b.push_back(a[i]);
        }
        if (i % 1013 == 700) {
            b.push_back(7); // inserted
            ++edits;
        }
    }
    const auto docA = IntArrayDocument(a);
    const auto docB = IntArrayDocument(b);
    const TPListComparison comparison = Compare(*docA, *docB);
    EXPECT_GE(comparison.Differences, quint64(edits) * 9 / 10);
    EXPECT_LE(comparison.Differences, quint64(edits) * 3 / 2);
}

// Large documents are compared on several threads, two trees of one document on one: both
// give the same entries, for a large array and for a large dictionary.
TEST(Diff, LargeDocumentsGiveTheEntriesOfOneThread)
{
    const auto element = [](int i, bool changed) {
        const QByteArray n = QByteArray::number(i);
        const QByteArray name = "<key>name</key><string>item " + n + "</string>";
        const QByteArray tags = "<key>tags</key><array><integer>" + n + "</integer>"
                                + (changed && i % 301 == 5 ? "<true/>" : "") + "<string>t" + QByteArray::number(i % 7)
                                + "</string></array>";
        const QByteArray score = "<key>score</key><integer>" + QByteArray::number(changed && i % 97 == 3 ? -i : i)
                                 + "</integer>";
        return "<dict>" + (changed && i % 211 == 9 ? score + tags + name : name + tags + score) + "</dict>";
    };
    for (const bool dictionary : {false, true}) {
        SCOPED_TRACE(dictionary ? "dictionary" : "array");
        const auto key = [dictionary](int i) {
            return dictionary ? "<key>k" + QByteArray::number(i) + "</key>" : QByteArray();
        };
        QByteArray a = dictionary ? "<dict>" : "<array>", b = a;
        for (int i = 0; i < 20000; ++i) {
            a += key(i) + element(i, false);
            // A dictionary's keys come in another order now and then.
            const int inB = dictionary && i % 500 == 3 ? i + 1 : dictionary && i % 500 == 4 ? i - 1 : i;
            if (i % 1001 != 17)
                b += key(inB) + element(inB, true);
            if (i % 1003 == 40)
                b += key(-i) + "<string>new " + QByteArray::number(i) + "</string>";
        }
        a += dictionary ? "</dict>" : "</array>";
        b += dictionary ? "</dict>" : "</array>";

        const auto docA = LoadDocument(Xml(a));
        const auto docB = LoadDocument(Xml(b));
        const auto both = LoadDocument(Xml("<array>" + a + b + "</array>"));
        const TPListComparison apart = Compare(*docA, *docB);
        TPListComparison together;
        ASSERT_TRUE(ComparePLists(*both->GetRoot()->GetItems(0), *both->GetRoot()->GetItems(1), together));

        EXPECT_EQ(apart.Differences, together.Differences);
        EXPECT_GT(apart.Differences, 200u);
        ASSERT_EQ(apart.Entries.size(), together.Entries.size());
        for (size_t i = 0; i < apart.Entries.size(); ++i) {
            const TPListDiffEntry& x = apart.Entries[i];
            const TPListDiffEntry& y = together.Entries[i];
            ASSERT_TRUE(x.Op == y.Op && x.IndexA == y.IndexA && x.IndexB == y.IndexB && x.Depth == y.Depth
                        && (x.A ? x.A->GetDataAsString() : QString()) == (y.A ? y.A->GetDataAsString() : QString())
                        && (x.B ? x.B->GetDataAsString() : QString()) == (y.B ? y.B->GetDataAsString() : QString()))
                << "entry " << i << ": " << DiffEntryPointer(apart, i).toStdString() << " against "
                << DiffEntryPointer(together, i).toStdString();
        }
    }
}

TEST(Diff, NestingAsDeepAsTheReadersAccept)
{
    // Arrays nested 99,990 levels deep, the innermost holding an integer that differs.
    const auto nested = [](int value) {
        B b(4);
        constexpr int kLevels = 99'990;
        for (int i = 0; i < kLevels; ++i)
            b.Add(char(0xA1) + b.Ref(quint64(i + 1)));
        b.Add(B::Int(value));
        return LoadDocument(b.Build());
    };
    const auto a = nested(1);
    const auto b = nested(2);
    const TPListComparison comparison = Compare(*a, *b);
    ASSERT_EQ(comparison.Differences, 1u);
    EXPECT_EQ(comparison.Entries.back().Depth, 99'990u);
    EXPECT_EQ(DiffEntryPointer(comparison, comparison.Entries.size() - 1).size(), 2 * 99'990);
}

TEST(Diff, CancelledAndProgress)
{
    const auto a = LoadDocument(Xml(IntArray(5000)));
    const auto b = LoadDocument(Xml(IntArray(5000, 10, "<true/>")));
    std::atomic<bool> cancel{true};
    std::atomic<double> progress{0};
    TPListComparison comparison;
    EXPECT_FALSE(ComparePLists(*a->GetRoot(), *b->GetRoot(), comparison, &cancel, &progress));
    cancel = false;
    EXPECT_TRUE(ComparePLists(*a->GetRoot(), *b->GetRoot(), comparison, &cancel, &progress));
    EXPECT_EQ(comparison.Differences, 1u);
    EXPECT_EQ(progress.load(), 1.0);
}

TEST(Diff, AComparisonOnSeveralThreadsStopsWhenCancelled)
{
    // Large enough for the arrays to be hashed and walked on several threads.
    std::vector<int> values(300'000);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = int(i);
    std::vector<int> changed = values;
    for (size_t i = 0; i < changed.size(); i += 997)
        changed[i] = -1;
    const auto a = IntArrayDocument(values);
    const auto b = IntArrayDocument(changed);

    // Cancelled as soon as the walk has begun on its threads; a machine that runs the test
    // thread too late for one try gets another.
    bool stopped = false;
    for (int attempt = 0; attempt < 10 && !stopped; ++attempt) {
        std::atomic<bool> cancel{false};
        std::atomic<double> progress{0};
        std::atomic<bool> done{false};
        TPListComparison comparison;
        bool finished = true;
        std::thread comparing([&] {
            finished = ComparePLists(*a->GetRoot(), *b->GetRoot(), comparison, &cancel, &progress);
            done = true;
        });
        while (!done && progress.load() == 0.0)
            std::this_thread::yield();
        cancel = true;
        comparing.join();
        stopped = !finished;
    }
    EXPECT_TRUE(stopped);

    // Nothing of a stopped comparison is left behind for the next one.
    TPListComparison comparison;
    ASSERT_TRUE(ComparePLists(*a->GetRoot(), *b->GetRoot(), comparison));
    EXPECT_EQ(comparison.Differences, (values.size() + 996) / 997);
}

