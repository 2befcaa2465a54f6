#pragma once
// A small keyed archive with another one embedded in a data value, for the tests of find,
// references and file offsets. Tree rows in pre-order:
//    0 Dictionary                      (root)
//    1   AnsiString  $archiver         NSKeyedArchiver
//    2   Dictionary  $top
//    3     UID       root              01  -> $objects[1]
//    4   Array       $objects
//    5     AnsiString                  $null
//    6     Dictionary                  ($objects[1])
//    7       UID     $class            03  -> $objects[3]
//    8       UID     name              02  -> $objects[2]
//    9       UID     missing           09  (no such object)
//   10       Data    inner             (an embedded keyed archive)
//   11         Dictionary              (embedded root)
//   12           AnsiString $archiver  NSKeyedArchiver
//   13           Dictionary $top
//   14             UID      root       01  -> the embedded $objects[1]
//   15           Array      $objects
//   16             AnsiString          $null
//   17             AnsiString          Inner text
//   18     AnsiString                  Alpha beta  ($objects[2])
//   19     Dictionary                  ($objects[3])
//   20       AnsiString $classname     Thing

#include "support/BPlistBuilder.h"

inline QByteArray InnerKeyedArchive()
{
    BPlistBuilder b;
    b.Add(b.Dict({1, 2, 3}, {4, 5, 6}));
    b.Add(BPlistBuilder::Ascii("$archiver"));
    b.Add(BPlistBuilder::Ascii("$top"));
    b.Add(BPlistBuilder::Ascii("$objects"));
    b.Add(BPlistBuilder::Ascii("NSKeyedArchiver"));
    b.Add(b.Dict({7}, {8}));
    b.Add(b.Array({9, 10}));
    b.Add(BPlistBuilder::Ascii("root"));
    b.Add(BPlistBuilder::Uid("\x01"));
    b.Add(BPlistBuilder::Ascii("$null"));
    b.Add(BPlistBuilder::Ascii("Inner text"));
    return b.Build();
}

inline QByteArray KeyedArchive()
{
    BPlistBuilder b;
    b.Add(b.Dict({1, 2, 3}, {4, 5, 6}));                // 0
    b.Add(BPlistBuilder::Ascii("$archiver"));           // 1
    b.Add(BPlistBuilder::Ascii("$top"));                // 2
    b.Add(BPlistBuilder::Ascii("$objects"));            // 3
    b.Add(BPlistBuilder::Ascii("NSKeyedArchiver"));     // 4
    b.Add(b.Dict({7}, {8}));                            // 5
    b.Add(b.Array({9, 10, 11, 12}));                    // 6
    b.Add(BPlistBuilder::Ascii("root"));                // 7
    b.Add(BPlistBuilder::Uid("\x01"));                  // 8
    b.Add(BPlistBuilder::Ascii("$null"));               // 9
    b.Add(b.Dict({13, 14, 15, 16}, {17, 18, 19, 20}));  // 10
    b.Add(BPlistBuilder::Ascii("Alpha beta"));          // 11
    b.Add(b.Dict({21}, {22}));                          // 12
    b.Add(BPlistBuilder::Ascii("$class"));              // 13
    b.Add(BPlistBuilder::Ascii("name"));                // 14
    b.Add(BPlistBuilder::Ascii("missing"));             // 15
    b.Add(BPlistBuilder::Ascii("inner"));               // 16
    b.Add(BPlistBuilder::Uid("\x03"));                  // 17
    b.Add(BPlistBuilder::Uid("\x02"));                  // 18
    b.Add(BPlistBuilder::Uid("\x09"));                  // 19
    b.Add(BPlistBuilder::Data(InnerKeyedArchive()));    // 20
    b.Add(BPlistBuilder::Ascii("$classname"));          // 21
    b.Add(BPlistBuilder::Ascii("Thing"));               // 22
    return b.Build();
}
