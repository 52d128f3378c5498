#!/usr/bin/python3
# Writes sheet.xls, the .xls fixture of spreadsheet_tests.cpp (needs python3-xlwt).
import datetime
import os
import xlwt

book = xlwt.Workbook(encoding="utf-8")
notes = book.add_sheet("说明")
notes.write(0, 0, "这一页不是数据")

sheet = book.add_sheet("Sheet1")
day = xlwt.easyxf(num_format_str="yyyy-mm-dd")
stamp = xlwt.easyxf(num_format_str="yyyy-mm-dd hh:mm:ss")
for c, label in enumerate(["编码", "名称", "数量", "单价", "有效期", "入库时间", "备注"]):
    sheet.write(0, c, label)
sheet.write(1, 0, "0001")
sheet.write(1, 1, "阿莫西林胶囊 0.25g×24粒")
sheet.write(1, 2, 12)
sheet.write(1, 3, 3.5)
sheet.write(1, 4, datetime.date(2026, 3, 1), day)
sheet.write(1, 5, datetime.datetime(2026, 3, 1, 8, 5, 9), stamp)
sheet.write(2, 0, "0002")
sheet.write(2, 1, "板蓝根颗粒")
sheet.write(2, 2, 0)
sheet.write(2, 3, -2.25)
sheet.write(2, 6, "含税")
# Row 4 stays blank; a barcode typed as a number follows.
sheet.write(4, 0, 6901234567890)
sheet.write(4, 1, True)
# Formatted but empty cells beyond the data.
sheet.write(6, 9, "", xlwt.easyxf("font: bold on"))

book.save(os.path.join(os.path.dirname(os.path.abspath(__file__)), "sheet.xls"))
