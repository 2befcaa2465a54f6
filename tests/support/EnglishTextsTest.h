#pragma once
// A test suite whose widgets and commands read the program's English texts: the language
// table is set up once for the suite and emptied after it.

#include "app/PListLang.h"
#include "platform/wynLang.h"

#include <gtest/gtest.h>

class EnglishTextsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        wynLangInitialize();
        PListLangInitialize();
        SetLanguage(1033);
    }
    static void TearDownTestSuite() { wynLangFinalize(); }
};
