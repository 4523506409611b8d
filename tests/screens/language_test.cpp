// The screens' counted and measured texts in German and Arabic, from the catalogues built into
// the bundle: the plural form each count takes (German two, Arabic six), the number inside its
// isolate in Arabic, the decimal comma in German. Each case runs in a process of its own (one
// language per process, as the program has it), under the locale the window sets (GTK takes the
// whole locale from the environment); skipped where the locale is missing.

#include <gtest/gtest.h>

#include <pelvar/i18n.h>

#include <clocale>
#include <cstdlib>
#include <functional>
#include <string>

#include "batch_progress.h"
#include "file_man.h"
#include "password_strength.h"

namespace {

struct Case {
    const char* name;
    const char* locale;
    std::function<std::string()> text;
    std::string expected;
};

// First strong isolate, pop directional isolate: a number or a name keeps its own direction.
std::string isolated(const std::string& value) {
    return "\u2068" + value + "\u2069";
}

const Case kCases[] = {
    {"de_one_minute", "de_DE.UTF-8", [] { return batch_progress::timeLeftText(60'000); },
     "Noch etwa 1 Minute"},
    {"de_minutes", "de_DE.UTF-8", [] { return batch_progress::timeLeftText(12 * 60'000); },
     "Noch etwa 12 Minuten"},
    {"de_one_byte", "de_DE.UTF-8", [] { return batch_progress::sizeText(1); }, "1 Byte"},
    {"de_bytes", "de_DE.UTF-8", [] { return batch_progress::sizeText(999); }, "999 Bytes"},
    {"de_decimal_comma", "de_DE.UTF-8", [] { return batch_progress::sizeText(1'250'000); },
     "1,2 MB"},
    {"de_no_file", "de_DE.UTF-8", [] { return FileManState::filesOnList(0); },
     "Keine Dateien in der Liste."},
    {"de_one_file", "de_DE.UTF-8", [] { return FileManState::filesOnList(1); },
     "1 Datei in der Liste."},
    {"de_files", "de_DE.UTF-8", [] { return FileManState::filesOnList(2); },
     "2 Dateien in der Liste."},
    {"de_one_entry", "de_DE.UTF-8", [] { return FileManState::folderAnnouncement("Bilder", 1); },
     "Ordner Bilder, 1 Eintrag"},
    {"de_folder_question", "de_DE.UTF-8", [] { return FileManState::folderBatchQuestion(true, 2); },
     "Sind Sie sicher? Verschlüsselte Datei(en) aus der/den Eingabedatei(en) im Zielverzeichnis / "
     "-ordner erstellen?\n\nDie Eingabedateien werden dabei weder verändert noch gelöscht.\n\n"
     "Insgesamt 2 Dateien, die Dateien in den Ordnern mitgezählt."},
    {"de_hours", "de_DE.UTF-8", [] { return strength::timeInWords(3 * 3600.0); }, "etwa 3 Stunden"},
    {"ar_two_files", "ar_EG.UTF-8", [] { return FileManState::filesOnList(2); },
     isolated("2") + " ملفان في القائمة."},
    {"ar_few_files", "ar_EG.UTF-8", [] { return FileManState::filesOnList(5); },
     isolated("5") + " ملفات في القائمة."},
    {"ar_many_files", "ar_EG.UTF-8", [] { return FileManState::filesOnList(11); },
     isolated("11") + " ملفًا في القائمة."},
    {"ar_hundred_files", "ar_EG.UTF-8", [] { return FileManState::filesOnList(100); },
     isolated("100") + " ملف في القائمة."},
    {"ar_folder_question", "ar_EG.UTF-8",
     [] { return FileManState::folderBatchQuestion(false, 3); },
     "هل أنت متأكد؟ إنشاء ملف (ملفات) مفكوكة التشفير من ملف (ملفات) الإدخال في مجلد الكتابة؟\n\n"
     "لن تُغيَّر ملفات الإدخال ولن تُحذف بهذه العملية.\n\nفي المجموع " +
         isolated("3") + " ملفات، مع الملفات التي في المجلدات."},
    {"ar_few_seconds", "ar_EG.UTF-8", [] { return batch_progress::timeLeftText(10'000); },
     "يتبقى نحو " + isolated("10") + " ثوانٍ"},
    {"ar_folder_name", "ar_EG.UTF-8",
     [] { return FileManState::folderAnnouncement("Photos 2024", 0); },
     "المجلد " + isolated("Photos 2024") + "، فارغ"},
};

class LanguageTexts : public testing::TestWithParam<Case> {};

TEST_P(LanguageTexts, TakeTheFormOfTheirCount) {
    const Case& c = GetParam();
    setenv("LANG", c.locale, 1);
    for (const char* variable : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LC_NUMERIC"}) {
        unsetenv(variable);
    }
    // As GTK does in the window, then the program's own set-up.
    if (std::setlocale(LC_ALL, "") == nullptr) {
        GTEST_SKIP() << "the locale " << c.locale << " is missing (scripts/setup.sh generates it)";
    }
    pelvar::i18n::setUp(BRIMSOLET_LOCALE_DIR);
    std::setlocale(LC_NUMERIC, "");
    EXPECT_EQ(c.text(), c.expected);
    std::setlocale(LC_ALL, "C");
}

INSTANTIATE_TEST_SUITE_P(GermanAndArabic, LanguageTexts, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
