#!/usr/bin/env python3
"""Writes the demonstration drug catalogue: resources/DemoDATA/BM_YPLB.jsonl (drug categories),
BM_SCCJ.jsonl (manufacturers) and BM_YP.jsonl (drugs). Every company name is invented.

The output is deterministic (fixed seed), so running it again rewrites the same files:

    python3 scripts/make_demo_drugs.py            # rewrites the three files
    python3 scripts/make_demo_drugs.py --check    # fails when the committed files differ

Pinyin initials (JP) are computed the way the programs compute them (core/codes.cpp): GB2312
level 1 by code ranges, level 2 from core/pinyin_table.inc. Names use GB2312 characters only,
so no account set's own initials table is needed.
"""

import argparse
import json
import pathlib
import random
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUTPUT = ROOT / "resources" / "DemoDATA"
SEED = 20261221
JP_WIDTH = 20

# ---- pinyin initials ------------------------------------------------------------------------

LEVEL1_RANGES = [
    (0xB0A1, 0xB0C4, "A"), (0xB0C5, 0xB2C0, "B"), (0xB2C1, 0xB4ED, "C"), (0xB4EE, 0xB6E9, "D"),
    (0xB6EA, 0xB7A1, "E"), (0xB7A2, 0xB8C0, "F"), (0xB8C1, 0xB9FD, "G"), (0xB9FE, 0xBBF6, "H"),
    (0xBBF7, 0xBFA5, "J"), (0xBFA6, 0xC0AB, "K"), (0xC0AC, 0xC2E7, "L"), (0xC2E8, 0xC4C2, "M"),
    (0xC4C3, 0xC5B5, "N"), (0xC5B6, 0xC5BD, "O"), (0xC5BE, 0xC6D9, "P"), (0xC6DA, 0xC8BA, "Q"),
    (0xC8BB, 0xC8F5, "R"), (0xC8F6, 0xCBF9, "S"), (0xCBFA, 0xCDD9, "T"), (0xCDDA, 0xCEF3, "W"),
    (0xCEF4, 0xD1B8, "X"), (0xD1B9, 0xD4D0, "Y"), (0xD4D1, 0xD7FE, "Z"),
]
SHEN_CODE = 0xB2CE  # 参 as in 人参, 党参, 丹参


def level2_table():
    text = (ROOT / "core" / "pinyin_table.inc").read_text(encoding="utf-8")
    rows = re.findall(r'"([A-Z ]{94})"', text)
    if len(rows) != 32:
        sys.exit("core/pinyin_table.inc: expected 32 rows")
    return rows


LEVEL2 = level2_table()


def initial(ch):
    if ord(ch) < 0x80:
        return ch
    try:
        gbk = ch.encode("gb2312")
    except UnicodeEncodeError:
        sys.exit(f"{ch!r} is not a GB2312 character; its initial would come from the account set")
    lead, trail = gbk[0], gbk[1]
    code = (lead << 8) | trail
    if 0xB0 <= lead <= 0xD7:
        if code == SHEN_CODE:
            return "S"
        for low, high, letter in LEVEL1_RANGES:
            if low <= code <= high:
                return letter
        return ""
    if 0xD8 <= lead <= 0xF7:
        letter = LEVEL2[lead - 0xD8][trail - 0xA1]
        return "" if letter == " " else letter
    return ""


def initials(text):
    return "".join(initial(ch) for ch in text)


# ---- barcodes -------------------------------------------------------------------------------

def ean13(first12):
    digits = [int(d) for d in first12]
    total = sum(d * (3 if i % 2 else 1) for i, d in enumerate(digits))
    return first12 + str((10 - total % 10) % 10)


# ---- categories -----------------------------------------------------------------------------

CATEGORIES = [
    ("01", "西药", "*"),
    ("0101", "抗感染药", "01"),
    ("0102", "解热镇痛药", "01"),
    ("0103", "呼吸系统用药", "01"),
    ("0104", "消化系统用药", "01"),
    ("0105", "心脑血管用药", "01"),
    ("0106", "内分泌及代谢用药", "01"),
    ("0107", "维生素与矿物质", "01"),
    ("0108", "皮肤及五官科用药", "01"),
    ("0109", "抗过敏药", "01"),
    ("0110", "神经系统用药", "01"),
    ("02", "中成药", "*"),
    ("0201", "感冒清热类", "02"),
    ("0202", "止咳化痰类", "02"),
    ("0203", "脾胃消化类", "02"),
    ("0204", "补益类", "02"),
    ("0205", "妇科用药", "02"),
    ("0206", "跌打损伤类", "02"),
    ("03", "保健食品", "*"),
    ("04", "医疗器械", "*"),
    ("0401", "医用耗材", "04"),
    ("0402", "家用器械", "04"),
]

# ---- manufacturers --------------------------------------------------------------------------

# Invented towns and firm names; the region codes (DQ) are those of the demonstration regions.
TOWNS = [("临江", "01"), ("南岭", "02"), ("青川", "03"), ("白河", "04"), ("清源", "05"), ("松岩", "06"),
         ("金水", "01"), ("华阳", "02"), ("西屏", "03"), ("东湖", "04"), ("丰泽", "05"), ("桐溪", "06")]
FIRMS = {
    "H": ["康源制药有限公司", "济民药业有限公司", "恒泰制药股份有限公司", "安和药业有限公司",
          "瑞丰制药有限公司", "华康药业股份有限公司", "长泰制药有限公司", "益生药业有限公司"],
    "Z": ["百草堂药业有限公司", "仁心中药有限公司", "本草制药有限公司", "杏林药业有限公司",
          "神农中药股份有限公司", "岐黄制药有限公司"],
    "G": ["健源生物科技有限公司", "康宝营养品有限公司", "禾润健康产业有限公司"],
    "Q": ["安康医疗器械有限公司", "卫宁医用材料有限公司", "仁泰医疗科技有限公司", "康达卫生材料有限公司"],
}

# ---- products -------------------------------------------------------------------------------
# category, name, dosage form, unit, strengths, (purchase price low, high), drug type, costing method,
# shelf life in months (0: none), storage, insurance, approval kind, usage
# Approval kinds: H western drug, Z Chinese patent medicine, G health food, Q medical device.

RX, OTC_A, OTC_B, NON = "处方药", "甲类非处方药", "乙类非处方药", "非药品"
ORAL = "口服。一次1片，一日3次。"
CAPS = "口服。一次1粒，一日3次。"
GRAN = "开水冲服。一次1袋，一日3次。"
LIQ = "口服。一次10ml，一日3次。"
PILL = "口服。一次6g，一日2次。"
EXT = "外用。取适量涂于患处，一日2~3次。"
DROP = "滴入眼睑内。一次1~2滴，一日3~5次。"
PLAS = "外用。贴于患处。"
NONE = ""

PRODUCTS = [
    ("0101", "阿莫西林胶囊", "胶囊剂", "盒", ["0.25g*24粒", "0.5g*20粒"], (4.2, 9.8), RX, "A", 24, "常温", True, "H", CAPS),
    ("0101", "头孢氨苄胶囊", "胶囊剂", "盒", ["0.25g*24粒"], (3.5, 7.5), RX, "A", 24, "阴凉", True, "H", CAPS),
    ("0101", "头孢克肟分散片", "片剂", "盒", ["0.1g*6片", "50mg*12片"], (8.0, 18.0), RX, "A", 24, "阴凉", True, "H", ORAL),
    ("0101", "阿奇霉素片", "片剂", "盒", ["0.25g*6片"], (6.0, 14.0), RX, "A", 36, "常温", True, "H", ORAL),
    ("0101", "罗红霉素胶囊", "胶囊剂", "盒", ["0.15g*12粒"], (3.0, 8.0), RX, "A", 24, "常温", True, "H", CAPS),
    ("0101", "克拉霉素片", "片剂", "盒", ["0.25g*6片"], (7.0, 16.0), RX, "A", 36, "常温", True, "H", ORAL),
    ("0101", "左氧氟沙星片", "片剂", "盒", ["0.1g*12片", "0.5g*4片"], (5.0, 13.0), RX, "A", 24, "阴凉", True, "H", ORAL),
    ("0101", "诺氟沙星胶囊", "胶囊剂", "盒", ["0.1g*24粒"], (2.0, 5.0), RX, "A", 24, "常温", True, "H", CAPS),
    ("0101", "甲硝唑片", "片剂", "瓶", ["0.2g*100片"], (2.5, 6.0), RX, "A", 36, "常温", True, "H", ORAL),
    ("0101", "复方磺胺甲恶唑片", "片剂", "瓶", ["100片"], (3.0, 7.0), RX, "A", 36, "常温", True, "H", ORAL),
    ("0101", "氟康唑胶囊", "胶囊剂", "盒", ["50mg*6粒"], (6.0, 15.0), RX, "A", 36, "常温", True, "H", CAPS),
    ("0101", "阿昔洛韦片", "片剂", "盒", ["0.1g*24片"], (3.0, 8.0), RX, "A", 36, "常温", True, "H", ORAL),
    ("0101", "利巴韦林颗粒", "颗粒剂", "盒", ["50mg*18袋"], (4.0, 9.0), RX, "A", 24, "常温", True, "H", GRAN),
    ("0101", "盐酸小檗碱片", "片剂", "瓶", ["0.1g*100片"], (2.0, 5.0), OTC_A, "A", 36, "常温", True, "H", ORAL),
    ("0102", "布洛芬缓释胶囊", "胶囊剂", "盒", ["0.3g*20粒", "0.3g*10粒"], (5.0, 12.0), OTC_B, "A", 36, "常温", True, "H", "口服。一次1粒，一日2次。"),
    ("0102", "布洛芬混悬液", "混悬剂", "瓶", ["100ml:2g"], (9.0, 18.0), OTC_B, "A", 24, "常温", True, "H", "口服。按体重用量，一日3~4次。"),
    ("0102", "对乙酰氨基酚片", "片剂", "盒", ["0.5g*12片"], (1.5, 4.0), OTC_B, "A", 36, "常温", True, "H", ORAL),
    ("0102", "复方对乙酰氨基酚片", "片剂", "盒", ["12片"], (2.0, 5.0), OTC_B, "A", 36, "常温", False, "H", ORAL),
    ("0102", "复方氨酚烷胺胶囊", "胶囊剂", "盒", ["12粒"], (3.0, 7.0), OTC_A, "A", 24, "常温", False, "H", "口服。一次1粒，一日2次。"),
    ("0102", "双氯芬酸钠缓释片", "片剂", "盒", ["0.1g*10片"], (4.0, 10.0), RX, "A", 36, "常温", True, "H", "口服。一次1片，一日1次。"),
    ("0102", "洛索洛芬钠片", "片剂", "盒", ["60mg*20片"], (8.0, 18.0), RX, "A", 36, "常温", True, "H", ORAL),
    ("0102", "塞来昔布胶囊", "胶囊剂", "盒", ["0.2g*6粒"], (18.0, 35.0), RX, "A", 36, "常温", True, "H", CAPS),
    ("0103", "盐酸氨溴索片", "片剂", "盒", ["30mg*20片"], (3.0, 8.0), OTC_A, "A", 36, "常温", True, "H", ORAL),
    ("0103", "复方甘草片", "片剂", "瓶", ["100片"], (3.0, 6.0), RX, "A", 36, "常温", True, "H", ORAL),
    ("0103", "氢溴酸右美沙芬片", "片剂", "盒", ["15mg*24片"], (3.0, 7.0), OTC_B, "A", 36, "常温", True, "H", ORAL),
    ("0103", "孟鲁司特钠片", "片剂", "盒", ["10mg*5片"], (20.0, 40.0), RX, "A", 24, "常温", True, "H", "口服。一次1片，一日1次。"),
    ("0103", "硫酸沙丁胺醇吸入气雾剂", "气雾剂", "瓶", ["100ug*200揿"], (15.0, 28.0), RX, "A", 24, "阴凉", True, "H", "吸入。一次1~2揿，必要时使用。"),
    ("0103", "羧甲司坦片", "片剂", "盒", ["0.25g*24片"], (4.0, 9.0), OTC_A, "A", 36, "常温", True, "H", ORAL),
    ("0103", "乙酰半胱氨酸颗粒", "颗粒剂", "盒", ["0.1g*10袋"], (10.0, 22.0), RX, "A", 24, "常温", True, "H", GRAN),
    ("0104", "奥美拉唑肠溶胶囊", "胶囊剂", "盒", ["20mg*14粒"], (4.0, 12.0), RX, "A", 24, "阴凉", True, "H", "口服。一次1粒，一日1~2次。"),
    ("0104", "雷贝拉唑钠肠溶片", "片剂", "盒", ["10mg*7片"], (12.0, 26.0), RX, "A", 24, "阴凉", True, "H", "口服。一次1片，一日1次。"),
    ("0104", "多潘立酮片", "片剂", "盒", ["10mg*30片"], (6.0, 14.0), OTC_A, "A", 36, "常温", True, "H", ORAL),
    ("0104", "蒙脱石散", "散剂", "盒", ["3g*10袋"], (5.0, 11.0), OTC_A, "A", 36, "常温", True, "H", "口服。一次1袋，一日3次。"),
    ("0104", "铝碳酸镁咀嚼片", "片剂", "盒", ["0.5g*20片"], (6.0, 14.0), OTC_B, "A", 36, "常温", True, "H", "嚼服。一次1~2片，一日3次。"),
    ("0104", "乳酸菌素片", "片剂", "盒", ["0.4g*36片"], (4.0, 9.0), OTC_B, "A", 24, "阴凉", False, "H", "嚼服。一次2片，一日3次。"),
    ("0104", "双歧杆菌三联活菌胶囊", "胶囊剂", "盒", ["210mg*24粒"], (12.0, 24.0), OTC_A, "A", 18, "冷藏", True, "H", CAPS),
    ("0104", "复方消化酶胶囊", "胶囊剂", "盒", ["20粒"], (8.0, 16.0), OTC_A, "A", 24, "阴凉", False, "H", CAPS),
    ("0104", "法莫替丁片", "片剂", "盒", ["20mg*24片"], (3.0, 7.0), OTC_A, "A", 36, "常温", True, "H", "口服。一次1片，一日2次。"),
    ("0104", "开塞露", "灌肠剂", "支", ["20ml"], (0.5, 1.2), OTC_B, "A", 24, "常温", True, "H", "外用。将药液挤入直肠内。"),
    ("0105", "硝苯地平缓释片", "片剂", "盒", ["10mg*30片"], (3.0, 9.0), RX, "A", 36, "常温", True, "H", "口服。一次1片，一日2次。"),
    ("0105", "苯磺酸氨氯地平片", "片剂", "盒", ["5mg*14片", "5mg*28片"], (4.0, 16.0), RX, "A", 36, "常温", True, "H", "口服。一次1片，一日1次。"),
    ("0105", "卡托普利片", "片剂", "瓶", ["25mg*100片"], (2.0, 5.0), RX, "A", 36, "常温", True, "H", ORAL),
    ("0105", "厄贝沙坦片", "片剂", "盒", ["0.15g*7片"], (6.0, 15.0), RX, "A", 36, "常温", True, "H", "口服。一次1片，一日1次。"),
    ("0105", "缬沙坦胶囊", "胶囊剂", "盒", ["80mg*7粒"], (8.0, 20.0), RX, "A", 36, "常温", True, "H", "口服。一次1粒，一日1次。"),
    ("0105", "琥珀酸美托洛尔缓释片", "片剂", "盒", ["47.5mg*7片"], (10.0, 22.0), RX, "A", 36, "常温", True, "H", "口服。一次1片，一日1次。"),
    ("0105", "阿托伐他汀钙片", "片剂", "盒", ["10mg*7片", "20mg*7片"], (6.0, 24.0), RX, "A", 24, "常温", True, "H", "口服。一次1片，一日1次。"),
    ("0105", "瑞舒伐他汀钙片", "片剂", "盒", ["10mg*7片"], (8.0, 22.0), RX, "A", 24, "常温", True, "H", "口服。一次1片，一日1次。"),
    ("0105", "阿司匹林肠溶片", "片剂", "盒", ["100mg*30片"], (3.0, 12.0), OTC_A, "A", 36, "常温", True, "H", "口服。一次1片，一日1次。"),
    ("0105", "硝酸甘油片", "片剂", "瓶", ["0.5mg*100片"], (6.0, 12.0), RX, "A", 24, "阴凉", True, "H", "舌下含服。一次1片。"),
    ("0105", "单硝酸异山梨酯缓释片", "片剂", "盒", ["40mg*24片"], (10.0, 22.0), RX, "A", 36, "常温", True, "H", "口服。一次1片，一日1次。"),
    ("0105", "硫酸氢氯吡格雷片", "片剂", "盒", ["75mg*7片"], (12.0, 30.0), RX, "A", 36, "常温", True, "H", "口服。一次1片，一日1次。"),
    ("0106", "盐酸二甲双胍片", "片剂", "盒", ["0.25g*48片", "0.5g*20片"], (2.0, 8.0), RX, "A", 36, "常温", True, "H", "口服。一次1片，一日2~3次。"),
    ("0106", "格列美脲片", "片剂", "盒", ["2mg*15片"], (6.0, 15.0), RX, "A", 36, "常温", True, "H", "口服。一次1片，一日1次。"),
    ("0106", "阿卡波糖片", "片剂", "盒", ["50mg*30片"], (14.0, 30.0), RX, "A", 36, "常温", True, "H", ORAL),
    ("0106", "格列齐特缓释片", "片剂", "盒", ["30mg*30片"], (10.0, 22.0), RX, "A", 36, "常温", True, "H", "口服。一次1片，一日1次。"),
    ("0106", "左甲状腺素钠片", "片剂", "盒", ["50ug*100片"], (14.0, 28.0), RX, "A", 24, "阴凉", True, "H", "口服。一次1片，一日1次。"),
    ("0106", "甲巯咪唑片", "片剂", "瓶", ["5mg*100片"], (8.0, 16.0), RX, "A", 36, "常温", True, "H", ORAL),
    ("0107", "维生素C片", "片剂", "瓶", ["0.1g*100片"], (1.5, 4.0), OTC_B, "M", 24, "阴凉", True, "H", ORAL),
    ("0107", "维生素B1片", "片剂", "瓶", ["10mg*100片"], (1.5, 4.0), OTC_B, "M", 36, "常温", True, "H", ORAL),
    ("0107", "复合维生素B片", "片剂", "瓶", ["100片"], (2.0, 5.0), OTC_B, "M", 24, "常温", True, "H", ORAL),
    ("0107", "维生素E软胶囊", "胶囊剂", "盒", ["100mg*30粒"], (5.0, 12.0), OTC_B, "M", 24, "阴凉", False, "H", "口服。一次1粒，一日1次。"),
    ("0107", "碳酸钙D3片", "片剂", "瓶", ["60片"], (12.0, 30.0), OTC_B, "M", 36, "常温", False, "H", "口服。一次1片，一日1次。"),
    ("0107", "葡萄糖酸锌口服溶液", "口服液", "盒", ["10ml*12支"], (8.0, 16.0), OTC_B, "M", 24, "常温", False, "H", LIQ),
    ("0107", "叶酸片", "片剂", "盒", ["0.4mg*31片"], (5.0, 12.0), OTC_A, "M", 24, "常温", True, "H", "口服。一次1片，一日1次。"),
    ("0107", "维生素AD滴剂", "滴剂", "盒", ["30粒"], (10.0, 20.0), OTC_A, "M", 24, "阴凉", True, "H", "口服。一次1粒，一日1次。"),
    ("0108", "红霉素软膏", "软膏剂", "支", ["1%:10g"], (1.0, 3.0), OTC_A, "A", 36, "阴凉", True, "H", EXT),
    ("0108", "莫匹罗星软膏", "软膏剂", "支", ["2%:5g"], (6.0, 14.0), RX, "A", 24, "阴凉", True, "H", EXT),
    ("0108", "曲安奈德益康唑乳膏", "乳膏剂", "支", ["15g"], (5.0, 12.0), OTC_A, "A", 24, "阴凉", True, "H", EXT),
    ("0108", "硝酸咪康唑乳膏", "乳膏剂", "支", ["2%:20g"], (4.0, 10.0), OTC_A, "A", 36, "阴凉", True, "H", EXT),
    ("0108", "炉甘石洗剂", "洗剂", "瓶", ["100ml"], (2.0, 5.0), OTC_A, "A", 24, "常温", True, "H", EXT),
    ("0108", "阿昔洛韦乳膏", "乳膏剂", "支", ["3%:10g"], (2.0, 6.0), OTC_A, "A", 24, "阴凉", True, "H", EXT),
    ("0108", "氧氟沙星滴眼液", "滴眼剂", "支", ["5ml:15mg"], (1.5, 4.0), RX, "A", 24, "阴凉", True, "H", DROP),
    ("0108", "玻璃酸钠滴眼液", "滴眼剂", "支", ["5ml:5mg"], (18.0, 36.0), RX, "A", 24, "阴凉", True, "H", DROP),
    ("0108", "氯霉素滴眼液", "滴眼剂", "支", ["8ml:20mg"], (1.0, 3.0), OTC_A, "A", 18, "阴凉", True, "H", DROP),
    ("0109", "氯雷他定片", "片剂", "盒", ["10mg*6片", "10mg*12片"], (3.0, 14.0), OTC_B, "A", 36, "常温", True, "H", "口服。一次1片，一日1次。"),
    ("0109", "盐酸西替利嗪片", "片剂", "盒", ["10mg*12片"], (4.0, 12.0), OTC_B, "A", 36, "常温", True, "H", "口服。一次1片，一日1次。"),
    ("0109", "马来酸氯苯那敏片", "片剂", "瓶", ["4mg*100片"], (1.0, 3.0), OTC_B, "A", 36, "常温", True, "H", ORAL),
    ("0109", "依巴斯汀片", "片剂", "盒", ["10mg*10片"], (14.0, 28.0), RX, "A", 36, "常温", True, "H", "口服。一次1片，一日1次。"),
    ("0110", "谷维素片", "片剂", "瓶", ["10mg*100片"], (1.5, 4.0), OTC_B, "A", 36, "常温", True, "H", ORAL),
    ("0110", "甲钴胺片", "片剂", "盒", ["0.5mg*20片"], (8.0, 20.0), RX, "A", 36, "阴凉", True, "H", ORAL),
    ("0110", "盐酸氟桂利嗪胶囊", "胶囊剂", "盒", ["5mg*20粒"], (3.0, 8.0), RX, "A", 36, "常温", True, "H", "口服。一次2粒，每晚1次。"),
    ("0110", "甲磺酸倍他司汀片", "片剂", "盒", ["6mg*30片"], (6.0, 14.0), RX, "A", 36, "常温", True, "H", ORAL),
    ("0201", "感冒灵颗粒", "颗粒剂", "袋", ["10g*9袋"], (5.0, 10.0), OTC_A, "A", 24, "常温", True, "Z", GRAN),
    ("0201", "板蓝根颗粒", "颗粒剂", "袋", ["10g*20袋", "5g*20袋"], (4.0, 12.0), OTC_B, "A", 24, "常温", True, "Z", GRAN),
    ("0201", "双黄连口服液", "口服液", "盒", ["10ml*10支"], (6.0, 14.0), OTC_A, "A", 24, "阴凉", True, "Z", LIQ),
    ("0201", "小柴胡颗粒", "颗粒剂", "盒", ["10g*10袋"], (6.0, 14.0), OTC_A, "A", 24, "常温", True, "Z", GRAN),
    ("0201", "银翘解毒片", "片剂", "盒", ["0.5g*36片"], (3.0, 7.0), OTC_A, "A", 36, "常温", True, "Z", "口服。一次4片，一日2~3次。"),
    ("0201", "维C银翘片", "片剂", "盒", ["24片"], (2.0, 5.0), OTC_A, "A", 24, "常温", False, "Z", "口服。一次2片，一日3次。"),
    ("0201", "风寒感冒颗粒", "颗粒剂", "盒", ["8g*10袋"], (5.0, 11.0), OTC_A, "A", 24, "常温", True, "Z", GRAN),
    ("0201", "清热解毒口服液", "口服液", "盒", ["10ml*10支"], (6.0, 13.0), OTC_A, "A", 24, "阴凉", True, "Z", LIQ),
    ("0201", "蒲地蓝消炎片", "片剂", "盒", ["0.3g*48片"], (8.0, 18.0), OTC_A, "A", 24, "常温", True, "Z", "口服。一次5~8片，一日4次。"),
    ("0201", "抗病毒口服液", "口服液", "盒", ["10ml*12支"], (8.0, 18.0), OTC_A, "A", 24, "阴凉", True, "Z", LIQ),
    ("0202", "复方鲜竹沥液", "口服液", "盒", ["20ml*6支"], (8.0, 16.0), OTC_A, "A", 24, "阴凉", True, "Z", "口服。一次20ml，一日2~3次。"),
    ("0202", "急支糖浆", "糖浆剂", "瓶", ["200ml"], (10.0, 20.0), OTC_A, "A", 24, "阴凉", True, "Z", "口服。一次20ml，一日3~4次。"),
    ("0202", "蜜炼川贝枇杷膏", "煎膏剂", "瓶", ["150ml"], (16.0, 32.0), OTC_B, "A", 24, "阴凉", False, "Z", "口服。一次15ml，一日3次。"),
    ("0202", "橘红痰咳液", "口服液", "盒", ["10ml*10支"], (10.0, 20.0), OTC_A, "A", 24, "阴凉", True, "Z", LIQ),
    ("0202", "强力枇杷露", "糖浆剂", "瓶", ["150ml"], (8.0, 16.0), OTC_A, "A", 24, "阴凉", True, "Z", "口服。一次15ml，一日3次。"),
    ("0202", "蛇胆川贝液", "口服液", "盒", ["10ml*6支"], (5.0, 10.0), OTC_A, "A", 24, "阴凉", False, "Z", LIQ),
    ("0203", "保和丸", "丸剂", "盒", ["6g*10袋"], (4.0, 9.0), OTC_B, "A", 36, "常温", True, "Z", PILL),
    ("0203", "香砂养胃丸", "丸剂", "瓶", ["200丸"], (6.0, 13.0), OTC_A, "A", 36, "常温", True, "Z", PILL),
    ("0203", "健胃消食片", "片剂", "盒", ["0.8g*32片"], (5.0, 11.0), OTC_B, "A", 36, "常温", True, "Z", "口服或咀嚼。一次3片，一日3次。"),
    ("0203", "藿香正气水", "酊剂", "盒", ["10ml*10支"], (4.0, 9.0), OTC_A, "A", 24, "阴凉", True, "Z", "口服。一次5~10ml，一日2次。"),
    ("0203", "藿香正气软胶囊", "胶囊剂", "盒", ["0.45g*24粒"], (7.0, 15.0), OTC_A, "A", 24, "阴凉", True, "Z", "口服。一次2~4粒，一日2次。"),
    ("0203", "四磨汤口服液", "口服液", "盒", ["10ml*10支"], (12.0, 24.0), OTC_A, "A", 24, "阴凉", True, "Z", LIQ),
    ("0203", "参苓白术散", "散剂", "盒", ["6g*10袋"], (6.0, 14.0), OTC_A, "A", 24, "阴凉", True, "Z", "口服。一次6~9g，一日2~3次。"),
    ("0204", "六味地黄丸", "丸剂", "瓶", ["200丸", "360丸"], (6.0, 18.0), OTC_A, "A", 36, "常温", True, "Z", "口服。一次8丸，一日3次。"),
    ("0204", "补中益气丸", "丸剂", "瓶", ["200丸"], (6.0, 14.0), OTC_A, "A", 36, "常温", True, "Z", "口服。一次8丸，一日3次。"),
    ("0204", "金匮肾气丸", "丸剂", "瓶", ["360丸"], (10.0, 22.0), OTC_A, "A", 36, "常温", True, "Z", "口服。一次20丸，一日2次。"),
    ("0204", "归脾丸", "丸剂", "瓶", ["200丸"], (6.0, 14.0), OTC_A, "A", 36, "常温", True, "Z", "口服。一次8丸，一日3次。"),
    ("0204", "生脉饮", "口服液", "盒", ["10ml*10支"], (6.0, 13.0), OTC_A, "A", 24, "阴凉", True, "Z", LIQ),
    ("0204", "复方阿胶浆", "口服液", "盒", ["20ml*12支"], (30.0, 60.0), OTC_A, "A", 24, "阴凉", False, "Z", "口服。一次20ml，一日3次。"),
    ("0204", "黄芪颗粒", "颗粒剂", "盒", ["15g*10袋"], (8.0, 16.0), OTC_B, "A", 24, "常温", True, "Z", GRAN),
    ("0204", "人参健脾丸", "丸剂", "盒", ["6g*10丸"], (8.0, 18.0), OTC_A, "A", 36, "常温", False, "Z", "口服。一次2丸，一日2次。"),
    ("0205", "乌鸡白凤丸", "丸剂", "盒", ["9g*10丸"], (10.0, 22.0), OTC_A, "A", 36, "常温", True, "Z", "口服。一次1丸，一日2次。"),
    ("0205", "益母草颗粒", "颗粒剂", "盒", ["15g*10袋"], (5.0, 11.0), OTC_A, "A", 24, "常温", True, "Z", GRAN),
    ("0205", "逍遥丸", "丸剂", "瓶", ["200丸"], (6.0, 13.0), OTC_A, "A", 36, "常温", True, "Z", "口服。一次8丸，一日3次。"),
    ("0205", "妇科千金片", "片剂", "盒", ["72片"], (12.0, 24.0), OTC_A, "A", 36, "常温", True, "Z", "口服。一次6片，一日2次。"),
    ("0205", "八珍益母丸", "丸剂", "盒", ["6g*10袋"], (8.0, 16.0), OTC_A, "A", 36, "常温", False, "Z", PILL),
    ("0206", "活血止痛膏", "贴膏剂", "盒", ["7cm*10cm*4贴"], (4.0, 9.0), OTC_B, "A", 24, "阴凉", True, "Z", PLAS),
    ("0206", "伤湿止痛膏", "贴膏剂", "盒", ["7cm*10cm*5贴"], (3.0, 7.0), OTC_B, "A", 24, "阴凉", True, "Z", PLAS),
    ("0206", "红花油", "搽剂", "瓶", ["25ml"], (4.0, 9.0), OTC_B, "A", 36, "常温", False, "Z", EXT),
    ("0206", "跌打丸", "丸剂", "盒", ["3g*10丸"], (5.0, 11.0), OTC_A, "A", 36, "常温", True, "Z", "口服。一次1丸，一日2次。"),
    ("0206", "关节止痛膏", "贴膏剂", "盒", ["7cm*10cm*6贴"], (5.0, 10.0), OTC_B, "A", 24, "阴凉", False, "Z", PLAS),
    ("0206", "骨通贴膏", "贴膏剂", "盒", ["7cm*10cm*4贴"], (8.0, 16.0), OTC_B, "A", 24, "阴凉", True, "Z", PLAS),
    ("03", "蛋白质粉", "粉剂", "罐", ["400g"], (60.0, 120.0), NON, "M", 24, "阴凉", False, "G", "冲服。一次10g，一日2次。"),
    ("03", "鱼油软胶囊", "胶囊剂", "瓶", ["1g*100粒"], (40.0, 80.0), NON, "M", 24, "阴凉", False, "G", "口服。一次2粒，一日2次。"),
    ("03", "钙维生素D软胶囊", "胶囊剂", "瓶", ["1g*60粒"], (30.0, 60.0), NON, "M", 24, "阴凉", False, "G", "口服。一次1粒，一日1次。"),
    ("03", "维生素C咀嚼片", "片剂", "瓶", ["1g*60片"], (20.0, 40.0), NON, "M", 24, "阴凉", False, "G", "嚼服。一次1片，一日1次。"),
    ("03", "辅酶Q10软胶囊", "胶囊剂", "瓶", ["0.5g*60粒"], (50.0, 100.0), NON, "M", 24, "阴凉", False, "G", "口服。一次1粒，一日1次。"),
    ("03", "葡萄籽提取物胶囊", "胶囊剂", "瓶", ["0.4g*60粒"], (40.0, 80.0), NON, "M", 24, "阴凉", False, "G", "口服。一次2粒，一日1次。"),
    ("0401", "医用外科口罩", "", "包", ["17.5cm*9.5cm*10只"], (3.0, 7.0), NON, "N", 0, "常温", False, "Q", NONE),
    ("0401", "医用脱脂棉签", "", "包", ["10cm*50支"], (0.8, 2.0), NON, "N", 0, "常温", False, "Q", NONE),
    ("0401", "医用纱布块", "", "包", ["8cm*10cm*10片"], (1.5, 4.0), NON, "N", 0, "常温", False, "Q", NONE),
    ("0401", "弹性创可贴", "", "盒", ["72mm*19mm*100片"], (6.0, 14.0), NON, "N", 0, "常温", False, "Q", NONE),
    ("0401", "碘伏消毒液", "", "瓶", ["100ml", "500ml"], (2.0, 8.0), NON, "N", 0, "阴凉", False, "Q", "外用。取适量涂擦。"),
    ("0401", "医用胶带", "", "卷", ["1.25cm*9.1m"], (1.0, 3.0), NON, "N", 0, "常温", False, "Q", NONE),
    ("0402", "电子体温计", "", "支", ["MT-101"], (12.0, 25.0), NON, "N", 0, "常温", False, "Q", NONE),
    ("0402", "上臂式电子血压计", "", "台", ["BP-802"], (90.0, 160.0), NON, "N", 0, "常温", False, "Q", NONE),
    ("0402", "血糖试纸", "", "盒", ["50片"], (40.0, 75.0), NON, "N", 0, "阴凉", False, "Q", NONE),
    ("0402", "医用冷敷贴", "", "盒", ["10cm*14cm*6贴"], (10.0, 22.0), NON, "N", 0, "常温", False, "Q", PLAS),
    ("0402", "早早孕检测试纸", "", "盒", ["1人份"], (2.0, 5.0), NON, "N", 0, "常温", False, "Q", NONE),
]

ACCEPTANCE = {"H": "一般药品", "Z": "一般药品", "G": "保健品 ", "Q": "医疗器械"}
PER_PACK = {"盒": 200, "瓶": 100, "袋": 200, "支": 200, "罐": 12, "包": 200, "卷": 200, "台": 10}


def money(value):
    return round(value + 1e-9, 2)


def make_manufacturers(rng):
    rows = []
    by_kind = {}
    per_region = {}
    for kind, firms in FIRMS.items():
        for firm in firms:
            town, region = TOWNS[len(rows) % len(TOWNS)]
            name = town + firm
            per_region[region] = per_region.get(region, 0) + 1
            row = {
                "BM": f"{region}{per_region[region]:03d}",
                "MC": name,
                "JP": initials(name)[:JP_WIDTH],
                "DQ": region,
                "DZ": f"{town}市{rng.choice(['高新区', '经济开发区', '工业园区'])}{rng.choice(['康宁路', '医药大道', '兴业路', '健康路'])}{rng.randint(1, 199)}号",
                "DH": f"0{rng.randint(700, 799)}-{rng.randint(82000000, 88999999)}",
                "LXR": rng.choice(["王建国", "李秀英", "张伟", "刘芳", "陈明", "杨丽", "赵强", "周静"]),
                "QY_FLAG": "T",
            }
            rows.append(row)
            by_kind.setdefault(kind, []).append((name, town))
    rows.sort(key=lambda r: r["BM"])
    return rows, by_kind


def approval_number(rng, kind, used):
    while True:
        if kind in ("H", "Z"):
            number = f"国药准字{kind}{rng.choice([1999, 2002, 2005, 2009, 2013, 2020])}{rng.randint(1000, 9999)}"
        elif kind == "G":
            number = f"国食健字G{rng.choice([2012, 2015, 2018])}{rng.randint(1000, 9999)}"
        else:
            number = f"国械注准{rng.choice([2016, 2019, 2022])}{rng.randint(2, 3)}{rng.randint(10, 99)}{rng.randint(1000, 9999)}"
        if number not in used:
            used.add(number)
            return number


def make_drugs(rng, makers):
    rows = []
    counters = {}
    barcodes = set()
    approvals = set()
    for product in PRODUCTS:
        (category, name, form, unit, strengths, (low, high), drug_type, cost, months, storage,
         insurance, kind, usage) = product
        firms = rng.sample(makers[kind], k=min(len(makers[kind]), rng.choice([1, 2, 2, 3])))
        for strength_index, strength in enumerate(strengths):
            for maker, town in firms[: max(1, len(firms) - strength_index)]:
                counters[category] = counters.get(category, 0) + 1
                while True:
                    barcode = ean13("69" + f"{rng.randint(0, 9999999999):010d}")
                    if barcode not in barcodes:
                        barcodes.add(barcode)
                        break
                purchase = money(rng.uniform(low, high))
                wholesale = money(purchase * rng.uniform(1.06, 1.15))
                retail = money(max(wholesale * rng.uniform(1.2, 1.6), wholesale + 0.1))
                member = money(max(wholesale, retail * 0.95))
                row = {
                    "BM": f"{category}{counters[category]:04d}",
                    "TM": barcode,
                    "MC": name,
                    "TYMC": name,
                    "GG": strength,
                    "JXMC": form,
                    "CDMC": town,
                    "SCCJ": maker,
                    "PZWH": approval_number(rng, kind, approvals),
                    "SSXK": maker,
                }
                if months:
                    row["YXQX"] = months * 30
                    row["JXQX"] = 180 if months >= 24 else 90
                row.update({
                    "YWLX": 0,
                    "JLDW": unit,
                    "MJSL": PER_PACK.get(unit, 100),
                    "RT": 13,
                    "JJ": purchase,
                    "PFJ": wholesale,
                    "LSJ": retail,
                    "HYJ": member,
                    "GZJ": purchase,
                })
                if usage:
                    row["YFYL"] = usage
                row.update({
                    "YPLX": drug_type,
                    "BYFS": "重点养护" if storage == "冷藏" else "常规养护",
                    "YSSX": ACCEPTANCE[kind],
                    "CCTJ": storage,
                    "YB_FLAG": "T" if insurance else "F",
                    "SY_FLAG": "F",
                    "ZP_FLAG": "F",
                    "DZ_FLAG": "F" if drug_type == RX else "T",
                    "JF_FLAG": "T",
                    "JG_FLAG": "F",
                    "CB_FLAG": cost,
                    "QY_FLAG": "T",
                    "KB_FLAG": "F",
                    "JP": initials(name + name)[:JP_WIDTH],
                    "LB": category,
                })
                rows.append(row)
    # A few discontinued lines, so the list shows what a disabled drug looks like.
    for row in rng.sample(rows, 4):
        row["QY_FLAG"] = "F"
    return rows


def make_categories():
    rows = []
    for code, name, parent in CATEGORIES:
        rows.append({"BM": code, "MC": name, "FL": parent, "CC": 0 if parent == "*" else 1, "QY_FLAG": "T"})
    return rows


def render(rows):
    # Empty texts are left out: the column stays null, as a row typed in would leave it.
    return "".join(json.dumps({k: v for k, v in r.items() if v != ""}, ensure_ascii=False,
                              separators=(",", ":")) + "\n" for r in rows)


def build():
    rng = random.Random(SEED)
    makers_rows, makers = make_manufacturers(rng)
    drugs = make_drugs(rng, makers)
    return {
        "BM_YPLB.jsonl": render(make_categories()),
        "BM_SCCJ.jsonl": render(makers_rows),
        "BM_YP.jsonl": render(drugs),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="fail when the committed files differ")
    args = parser.parse_args()
    files = build()
    if args.check:
        stale = [n for n, text in files.items() if (OUTPUT / n).read_text(encoding="utf-8") != text]
        if stale:
            sys.exit("out of date: " + ", ".join(stale))
        return
    OUTPUT.mkdir(parents=True, exist_ok=True)
    for name, text in files.items():
        (OUTPUT / name).write_text(text, encoding="utf-8")
        print(f"{name}: {text.count(chr(10))} rows")


if __name__ == "__main__":
    main()
