#pragma once
// The smart playlist editor: « toutes » or « au moins une » of a list of
// conditions (a field, an operator fitting it, a value), an optional limit
// with its order, and « albums entiers ». It edits a SmartRule and nothing
// else; the window saves it through the playlists' controller.
#include <QWidget>
#include <vector>

#include "library/playlists/smart_rules.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QVBoxLayout;

class SmartRuleEditor : public QWidget {
    Q_OBJECT
public:
    explicit SmartRuleEditor(QWidget* parent = nullptr);

    void set_rule(const SmartRule& rule);
    SmartRule rule() const;

    // The rows of conditions, for the window's tests and its own.
    struct ConditionRow {
        QWidget* row = nullptr;
        QComboBox* field = nullptr;
        QComboBox* op = nullptr;
        QLineEdit* value = nullptr;
        QLineEdit* value2 = nullptr;  // shown for « entre »
        QComboBox* yes_no = nullptr;  // shown for the yes/no fields
        QPushButton* remove = nullptr;
    };
    const std::vector<ConditionRow>& condition_rows() const { return rows_; }
    QPushButton* add_button() const { return add_; }
    QComboBox* match_box() const { return match_; }
    QCheckBox* limit_box() const { return limited_; }
    QSpinBox* limit_count() const { return count_; }
    QComboBox* limit_unit() const { return unit_; }
    QComboBox* order_box() const { return order_; }
    QCheckBox* whole_albums_box() const { return whole_albums_; }

signals:
    void changed();

private:
    ConditionRow& _add_row(const SmartCondition& condition);
    void _remove_row(QWidget* row);
    void _fill_ops(ConditionRow& row, SmartOp wanted);
    void _show_values(ConditionRow& row);

    QComboBox* match_ = nullptr;
    QVBoxLayout* conditions_ = nullptr;
    std::vector<ConditionRow> rows_;
    QPushButton* add_ = nullptr;
    QCheckBox* limited_ = nullptr;
    QSpinBox* count_ = nullptr;
    QComboBox* unit_ = nullptr;
    QComboBox* order_ = nullptr;
    QCheckBox* whole_albums_ = nullptr;
};

// The French names shown for each field and operator.
QString smart_field_label(SmartField field);
QString smart_op_label(SmartOp op);
