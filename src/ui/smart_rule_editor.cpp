/*
 * Builds the form that edits a smart playlist rule and turns it back into a SmartRule. set_rule()
 * fills the widgets from a rule and rule() reads them again, so the widgets themselves hold the
 * state between the two and no copy of the rule is kept. The condition lines live in rows_, whose
 * entries point at widgets owned by each line's container. Choosing a field refills that line's
 * operators, and field and operator together decide which value boxes show. User edits end in the
 * changed() signal, which set_rule() holds back while it loads.
 */
#include "ui/smart_rule_editor.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>

namespace {
// The order here is the order in the box. Each entry's enum value travels as item data, so entries
// can be moved without changing what rule() returns. A field left out could not be selected:
// findData() would give -1 for it.
const SmartField FIELDS[] = {SmartField::Title,     SmartField::Artist,     SmartField::AlbumArtist, SmartField::Album,
                             SmartField::Genre,     SmartField::Year,       SmartField::DateAdded,   SmartField::LastPlayed,
                             SmartField::PlayCount, SmartField::Favorite,   SmartField::Duration,    SmartField::Folder,
                             SmartField::Missing};
// _fill_ops() walks this list and keeps what fits the field, so the first fitting entry is also
// the operator a line falls back to.
const SmartOp OPS[] = {SmartOp::Contains, SmartOp::Is,      SmartOp::StartsWith, SmartOp::Before, SmartOp::After,
                       SmartOp::InLastDays, SmartOp::AtLeast, SmartOp::AtMost,    SmartOp::Between};
const SmartOrder ORDERS[] = {SmartOrder::Random, SmartOrder::MostPlayed, SmartOrder::LeastRecentlyPlayed,
                             SmartOrder::Newest, SmartOrder::AlbumOrder};

// There is no default case; the empty string after the switch is only reached by a value that
// names none of the listed orders.
QString _order_label(SmartOrder order)
{
    switch (order) {
    case SmartOrder::Random: return QStringLiteral("aléatoire");
    case SmartOrder::MostPlayed: return QStringLiteral("les plus écoutés");
    case SmartOrder::LeastRecentlyPlayed: return QStringLiteral("les moins récemment écoutés");
    case SmartOrder::Newest: return QStringLiteral("les plus récents");
    case SmartOrder::AlbumOrder: return QStringLiteral("ordre des albums");
    }
    return QString();
}

// These fields take a oui/non box in place of free text. _show_values() and rule() both ask here,
// so the box shown is the box read.
bool _yes_no(SmartField field) { return field == SmartField::Favorite || field == SmartField::Missing; }
}  // namespace

QString smart_field_label(SmartField field)
{
    switch (field) {
    case SmartField::Title: return QStringLiteral("Titre");
    case SmartField::Artist: return QStringLiteral("Artiste");
    case SmartField::AlbumArtist: return QStringLiteral("Artiste de l'album");
    case SmartField::Album: return QStringLiteral("Album");
    case SmartField::Genre: return QStringLiteral("Genre");
    case SmartField::Year: return QStringLiteral("Année");
    case SmartField::DateAdded: return QStringLiteral("Date d'ajout");
    case SmartField::LastPlayed: return QStringLiteral("Dernière écoute");
    case SmartField::PlayCount: return QStringLiteral("Nombre d'écoutes");
    case SmartField::Favorite: return QStringLiteral("Favori");
    case SmartField::Duration: return QStringLiteral("Durée (s)");
    case SmartField::Folder: return QStringLiteral("Dossier");
    case SmartField::Missing: return QStringLiteral("Introuvable");
    }
    return QString();
}

// The N in the InLastDays label is plain text; the number of days itself is typed in the line's
// value box.
QString smart_op_label(SmartOp op)
{
    switch (op) {
    case SmartOp::Contains: return QStringLiteral("contient");
    case SmartOp::Is: return QStringLiteral("est");
    case SmartOp::StartsWith: return QStringLiteral("commence par");
    case SmartOp::Before: return QStringLiteral("avant le");
    case SmartOp::After: return QStringLiteral("après le");
    case SmartOp::InLastDays: return QStringLiteral("dans les N derniers jours");
    case SmartOp::AtLeast: return QStringLiteral("au moins");
    case SmartOp::AtMost: return QStringLiteral("au plus");
    case SmartOp::Between: return QStringLiteral("entre");
    }
    return QString();
}

SmartRuleEditor::SmartRuleEditor(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("SmartRuleEditor"));
    auto* layout = new QVBoxLayout(this);
    auto* head = new QHBoxLayout;
    head->addWidget(new QLabel(QStringLiteral("Titres qui remplissent"), this));
    match_ = new QComboBox(this);
    // The item data is the match_all flag that rule() reads, while set_rule() selects by position:
    // « toutes » must stay at index 0 and « au moins une » at 1.
    match_->addItem(QStringLiteral("toutes"), true);
    match_->addItem(QStringLiteral("au moins une"), false);
    head->addWidget(match_);
    head->addWidget(new QLabel(QStringLiteral("des conditions :"), this));
    head->addStretch();
    layout->addLayout(head);
    conditions_ = new QVBoxLayout;
    layout->addLayout(conditions_);
    add_ = new QPushButton(QStringLiteral("+ Condition"), this);
    layout->addWidget(add_, 0, Qt::AlignLeft);

    auto* limit = new QHBoxLayout;
    limited_ = new QCheckBox(QStringLiteral("Limiter à"), this);
    count_ = new QSpinBox(this);
    // The spin box clamps what set_rule() gives it: a count of 0 would show, and be read back, as
    // 1.
    count_->setRange(1, 100000);
    count_->setValue(50);
    unit_ = new QComboBox(this);
    // Tracks at index 0 and minutes at 1: set_rule() and rule() both rely on these positions, as
    // the items carry no data.
    unit_->addItem(QStringLiteral("titres"));
    unit_->addItem(QStringLiteral("minutes"));
    order_ = new QComboBox(this);
    for (const SmartOrder o : ORDERS)
        order_->addItem(_order_label(o), int(o));
    limit->addWidget(limited_);
    limit->addWidget(count_);
    limit->addWidget(unit_);
    limit->addWidget(new QLabel(QStringLiteral("choisis par"), this));
    limit->addWidget(order_);
    limit->addStretch();
    layout->addLayout(limit);
    whole_albums_ = new QCheckBox(QStringLiteral("Albums entiers"), this);
    layout->addWidget(whole_albums_);
    layout->addStretch();

    const auto enable_limit = [this] {
        for (QWidget* w : {static_cast<QWidget*>(count_), static_cast<QWidget*>(unit_), static_cast<QWidget*>(order_)})
            w->setEnabled(limited_->isChecked());
    };
    // Run once by hand, since toggled fires only on a change and the box starts unchecked; without
    // this the limit's widgets would start enabled.
    enable_limit();
    connect(limited_, &QCheckBox::toggled, this, enable_limit);
    // _add_row() connects its signals after filling the line, so adding one emits nothing by
    // itself and changed() is sent here.
    connect(add_, &QPushButton::clicked, this, [this] {
        _add_row({});
        emit changed();
    });
    for (QObject* o : {static_cast<QObject*>(match_), static_cast<QObject*>(unit_), static_cast<QObject*>(order_)})
        connect(static_cast<QComboBox*>(o), &QComboBox::currentIndexChanged, this, &SmartRuleEditor::changed);
    connect(limited_, &QCheckBox::toggled, this, &SmartRuleEditor::changed);
    connect(whole_albums_, &QCheckBox::toggled, this, &SmartRuleEditor::changed);
    connect(count_, &QSpinBox::valueChanged, this, &SmartRuleEditor::changed);
}

// Appends a line showing the condition and returns its entry in rows_. The reference lasts only
// until rows_ next grows or shrinks, so the handlers below keep the container's pointer and look
// the entry up when they run.
SmartRuleEditor::ConditionRow& SmartRuleEditor::_add_row(const SmartCondition& condition)
{
    ConditionRow r;
    r.row = new QWidget(this);
    auto* line = new QHBoxLayout(r.row);
    line->setContentsMargins(0, 0, 0, 0);
    r.field = new QComboBox(r.row);
    for (const SmartField f : FIELDS)
        r.field->addItem(smart_field_label(f), int(f));
    r.field->setCurrentIndex(r.field->findData(int(condition.field)));
    r.op = new QComboBox(r.row);
    r.value = new QLineEdit(condition.value, r.row);
    r.value2 = new QLineEdit(condition.value2, r.row);
    r.yes_no = new QComboBox(r.row);
    r.yes_no->addItem(QStringLiteral("oui"), QStringLiteral("1"));
    r.yes_no->addItem(QStringLiteral("non"), QStringLiteral("0"));
    // Only "0" selects « non »; an empty or other value gives « oui », so a text line switched to
    // a yes/no field reads back as "1" until the user picks otherwise.
    r.yes_no->setCurrentIndex(condition.value == QLatin1String("0") ? 1 : 0);
    r.remove = new QPushButton(QStringLiteral("−"), r.row);
    r.remove->setToolTip(QStringLiteral("Retirer la condition"));
    for (QWidget* w : {static_cast<QWidget*>(r.field), static_cast<QWidget*>(r.op), static_cast<QWidget*>(r.value),
                       static_cast<QWidget*>(r.value2), static_cast<QWidget*>(r.yes_no), static_cast<QWidget*>(r.remove)})
        line->addWidget(w);
    conditions_->addWidget(r.row);
    r.row->show();  // at once, also when added to an editor already shown
    rows_.push_back(r);
    ConditionRow& added = rows_.back();
    // Operators first: _show_values() reads the one selected here.
    _fill_ops(added, condition.op);
    _show_values(added);

    QWidget* row = r.row;
    const auto find = [this, row]() -> ConditionRow* {
        const auto it = std::find_if(rows_.begin(), rows_.end(), [row](const ConditionRow& c) { return c.row == row; });
        return it == rows_.end() ? nullptr : &*it;
    };
    connect(r.field, &QComboBox::currentIndexChanged, this, [this, find] {
        if (ConditionRow* c = find()) {
            // The current operator is read before the list is cleared and is kept if it fits the
            // new field. The refill is silent, so the value boxes are updated here and changed()
            // goes out once.
            _fill_ops(*c, SmartOp(c->op->currentData().toInt()));
            _show_values(*c);
        }
        emit changed();
    });
    connect(r.op, &QComboBox::currentIndexChanged, this, [this, find] {
        if (ConditionRow* c = find())
            _show_values(*c);
        emit changed();
    });
    connect(r.value, &QLineEdit::textChanged, this, &SmartRuleEditor::changed);
    connect(r.value2, &QLineEdit::textChanged, this, &SmartRuleEditor::changed);
    connect(r.yes_no, &QComboBox::currentIndexChanged, this, &SmartRuleEditor::changed);
    connect(r.remove, &QPushButton::clicked, this, [this, row] {
        _remove_row(row);
        emit changed();
    });
    return added;
}

// Dropping the entry first means rule() no longer counts the line and its handlers find nothing.
// The widget is hidden at once but destroyed later, because the click being handled may come from
// its own button.
void SmartRuleEditor::_remove_row(QWidget* row)
{
    std::erase_if(rows_, [row](const ConditionRow& c) { return c.row == row; });
    row->hide();
    row->deleteLater();
}

void SmartRuleEditor::_fill_ops(ConditionRow& row, SmartOp wanted)
{
    // Only the operators that fit the field; the one asked for when it fits.
    const SmartField field = SmartField(row.field->currentData().toInt());
    // Clearing and refilling would otherwise fire currentIndexChanged several times, each one
    // sending changed() with a half-filled list.
    const QSignalBlocker quiet(row.op);
    row.op->clear();
    for (const SmartOp op : OPS)
        if (smart_op_fits(field, op))
            row.op->addItem(smart_op_label(op), int(op));
    const int at = row.op->findData(int(wanted));
    row.op->setCurrentIndex(at >= 0 ? at : 0);
}

// Hidden boxes keep their text, so going from « entre » to another operator and back brings the
// second value back. Only the first box gets a hint of the expected format.
void SmartRuleEditor::_show_values(ConditionRow& row)
{
    const SmartField field = SmartField(row.field->currentData().toInt());
    const SmartOp op = SmartOp(row.op->currentData().toInt());
    row.yes_no->setVisible(_yes_no(field));
    row.value->setVisible(!_yes_no(field));
    row.value2->setVisible(op == SmartOp::Between);
    row.value->setPlaceholderText(op == SmartOp::Before || op == SmartOp::After ? QStringLiteral("AAAA-MM-JJ")
                                  : op == SmartOp::InLastDays                   ? QStringLiteral("jours")
                                                                                : QString());
}

void SmartRuleEditor::set_rule(const SmartRule& rule)
{
    // Silences this editor's own signals only. The child widgets still emit theirs, so ticking the
    // limit box below still enables the count, unit and order.
    const QSignalBlocker quiet(this);
    while (!rows_.empty())
        _remove_row(rows_.back().row);
    match_->setCurrentIndex(rule.match_all ? 0 : 1);
    for (const SmartCondition& c : rule.conditions)
        _add_row(c);
    limited_->setChecked(rule.limit != SmartRule::Limit::None);
    // Without a limit the count box keeps its previous number.
    if (rule.limit != SmartRule::Limit::None)
        count_->setValue(rule.limit_count);
    unit_->setCurrentIndex(rule.limit == SmartRule::Limit::Minutes ? 1 : 0);
    order_->setCurrentIndex(order_->findData(int(rule.order)));
    whole_albums_->setChecked(rule.whole_albums);
}

SmartRule SmartRuleEditor::rule() const
{
    SmartRule rule;
    rule.match_all = match_->currentData().toBool();
    for (const ConditionRow& r : rows_) {
        SmartCondition c;
        c.field = SmartField(r.field->currentData().toInt());
        c.op = SmartOp(r.op->currentData().toInt());
        // Text is trimmed, so " 180 " becomes "180"; it is passed on as typed, with no check that
        // it is a number or a date.
        c.value = _yes_no(c.field) ? r.yes_no->currentData().toString() : r.value->text().trimmed();
        // Text left in the hidden second box is not carried into the rule.
        if (c.op == SmartOp::Between)
            c.value2 = r.value2->text().trimmed();
        rule.conditions.append(c);
    }
    // When unticked, the limit and its count stay at SmartRule's defaults, but the order below is
    // read either way.
    if (limited_->isChecked()) {
        rule.limit = unit_->currentIndex() == 1 ? SmartRule::Limit::Minutes : SmartRule::Limit::Tracks;
        rule.limit_count = count_->value();
    }
    rule.order = SmartOrder(order_->currentData().toInt());
    rule.whole_albums = whole_albums_->isChecked();
    return rule;
}
