#pragma once

#include "masterdata/lists/list_form.h"

// The account set's own pinyin initials (GG_HZ) of the characters the GBK code order does not
// settle; GetPinyinInitials reads them.
namespace lumora::masterdata {

// "拼音首字", modal: one row per character, edited freely and written by "保存[&S]".
class TFormZL_PY : public MasterListForm
{
    Q_OBJECT

public:
    explicit TFormZL_PY(QWidget *parent = nullptr);
};

} // namespace lumora::masterdata
