// The smart playlist editor edits a rule and gives back the same rule; each
// field offers only the operators that fit it.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSignalSpy>
#include <QTest>

#include "support/helpers.h"
#include "ui/smart_rule_editor.h"

namespace {
// Checks the smart rule editor from both ends: whole rules are set and read back, then the widgets
// are worked by hand until rule() gives the expected one. items() reads a combo box's entries in
// order, so a comparison covers both which operators are offered and their sequence. Each test
// builds its own editor, after test_app(), because widgets need an application object.
QStringList items(const QComboBox* box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}
}  // namespace

TEST(SmartRuleEditor, ARuleShownIsTheRuleGivenBack)
{
    test_app();
    // Takes a value away from its default wherever it can: two bounds, a yes/no, a day count and a
    // path, plus a limit in minutes. Values are strings even for numbers, and the second one is
    // filled only for Between.
    SmartRule any;
    any.match_all = false;
    any.conditions = {{SmartField::Duration, SmartOp::Between, "60", "300"},
                      {SmartField::Favorite, SmartOp::Is, "0", {}},
                      {SmartField::LastPlayed, SmartOp::InLastDays, "7", {}},
                      {SmartField::Folder, SmartOp::StartsWith, "/musique/jazz", {}}};
    any.limit = SmartRule::Limit::Minutes;
    any.limit_count = 90;
    any.order = SmartOrder::LeastRecentlyPlayed;
    any.whole_albums = true;
    SmartRule editor_default;  // no condition, no limit
    for (const SmartRule& rule : {any, most_played_rule(), recently_played_rule(), editor_default}) {
        SmartRuleEditor editor;
        editor.set_rule(rule);
        EXPECT_EQ(editor.rule(), rule) << smart_rule_text(rule).toStdString();
        // Shown again over another, the editor keeps nothing of the first.
        editor.set_rule(any);
        // For editor_default this has to clear four conditions, the 90 minute limit and the
        // whole-albums choice.
        editor.set_rule(rule);
        EXPECT_EQ(editor.rule(), rule) << smart_rule_text(rule).toStdString();
    }
}

TEST(SmartRuleEditor, EachFieldOffersTheOperatorsThatFitIt)
{
    test_app();
    SmartRuleEditor editor;
    editor.show();
    QSignalSpy changed(&editor, &SmartRuleEditor::changed);
    QTest::mouseClick(editor.add_button(), Qt::LeftButton);
    ASSERT_EQ(editor.condition_rows().size(), 1u);
    // A copy holding pointers to the row's widgets, so it follows later changes; it must not be
    // used once the row is removed.
    SmartRuleEditor::ConditionRow row = editor.condition_rows().front();
    EXPECT_EQ(items(row.op), (QStringList{"contient", "est", "commence par"}));

    const struct {
        const char* field;
        QStringList ops;
        bool yes_no;
    } cases[] = {
        {"Année", {"est", "au moins", "au plus", "entre"}, false},
        {"Dernière écoute", {"avant le", "après le", "dans les N derniers jours"}, false},
        {"Favori", {"est"}, true},
        {"Dossier", {"contient", "est", "commence par"}, false},
    };
    // One row goes through all the fields in turn; Dossier after Favori shows that the text box
    // comes back once the yes/no choice is gone.
    for (const auto& c : cases) {
        row.field->setCurrentText(QString::fromUtf8(c.field));
        EXPECT_EQ(items(row.op), c.ops) << c.field;
        EXPECT_EQ(row.yes_no->isVisibleTo(&editor), c.yes_no) << c.field;
        EXPECT_EQ(row.value->isVisibleTo(&editor), !c.yes_no) << c.field;
    }
    row.field->setCurrentText(QStringLiteral("Année"));
    row.op->setCurrentText(QStringLiteral("entre"));
    EXPECT_TRUE(row.value2->isVisibleTo(&editor));
    // The spaces are typed on purpose: the rule below expects 1990 without them.
    row.value->setText(QStringLiteral(" 1990 "));
    row.value2->setText(QStringLiteral("1999"));
    editor.limit_box()->setChecked(true);
    editor.limit_count()->setValue(25);
    editor.order_box()->setCurrentText(QStringLiteral("les plus écoutés"));
    EXPECT_GT(changed.count(), 5);

    // Fields not set here keep SmartRule's defaults, so the untouched controls must agree with
    // them; ticking the limit box alone must mean a limit in tracks.
    SmartRule expected;
    expected.conditions = {{SmartField::Year, SmartOp::Between, "1990", "1999"}};
    expected.limit = SmartRule::Limit::Tracks;
    expected.limit_count = 25;
    expected.order = SmartOrder::MostPlayed;
    EXPECT_EQ(editor.rule(), expected);

    QTest::mouseClick(row.remove, Qt::LeftButton);
    EXPECT_TRUE(editor.rule().conditions.isEmpty());
}
