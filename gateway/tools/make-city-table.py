#!/usr/bin/env python3
"""Makes gateway/CityTableData.cpp from the provider's city list of 2025-06.

    gateway/tools/make-city-table.py <city-codes-provider-2025-06.tsv>

The list says, for every row of the widget's city table, what the forecast
provider's published city list calls that code today, which code the table's
name has there now, and the place's coordinates. Most codes are forwarded as
they are; the rest need a decision made by hand, kept below with its reason,
and the script refuses to run while a row that needs one has none: no code is
ever forwarded blindly. The output is checked in, so building the gateway
never needs the list.
"""
import pathlib
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]

# Same place under a newer name (a prefecture suffix, a merged district): the
# old code still names it.
RENAMED = {
    "101031400": "蓟县 is now 蓟州区",
    "101031100": "塘沽 was merged into 滨海新区",
    "101020600": "南汇 was merged into 浦东新区",
    "101021200": "徐家汇 lies in 徐汇区",
    "101041300": "万州龙宝 is 万州区",
    "101290601": "文山 is listed as 文山州",
    "101290801": "楚雄 is listed as 楚雄州",
    "101290201": "大理 is listed as 大理州",
    "101081201": "阿拉善左旗 is listed as 阿左旗",
    "101201001": "恩施 is listed as 恩施州",
    "101200201": "襄樊 was renamed 襄阳 in 2010",
    "101150601": "玉树 is listed as 玉树州",
    "101130901": "喀什 is listed as 喀什地区",
    "101131101": "塔城 is listed as 塔城地区",
    "101131301": "和田 is listed as 和田地区",
    "101131401": "阿勒泰 is listed as 阿勒泰地区",
    "101140701": "阿里 is listed as 阿里地区",
    "101340101": "台北县 (now 新北) is listed as 台北, the city it surrounds",
    "101340401": "台中 is listed as 台中市",
}

# Dropped, or the code now names another place: the nearest place of our own
# table stands in, for the provider's ID and for the coordinates.
SUBSTITUTE = {
    "101011600": ("101010800", "八达岭 lies in 延庆"),
    "101011700": ("101010800", "佛爷顶 lies in 延庆"),
    "101011800": ("101010500", "汤河口 lies in 怀柔"),
    "101011900": ("101011300", "上甸子 lies in 密云"),
    "101012000": ("101011400", "斋堂 lies in 门头沟"),
    "101012100": ("101011200", "霞云岭 lies in 房山"),
    "101012200": ("101010100", "北京城区 is 北京"),
    "101030800": ("101031100", "汉沽 was merged into 滨海新区"),
    "101031200": ("101031100", "大港 was merged into 滨海新区"),
    "101021300": ("101020600", "浦东 is 浦东新区; its old code now names 长宁"),
    "101040600": ("101043300", "万盛 was merged with 綦江"),
    "101041200": ("101041300", "万州天城 lies in 万州; its old code now names 渝中"),
    "101041500": ("101041300", "开县 (now 开州) borders 万州"),
    "101310220": ("101310217", "南沙 belongs to 三沙, listed with 西沙"),
    "101251301": ("101251201", "黔阳 (now 洪江) lies in 怀化"),
}


def read_rows(path):
    rows = []
    for line in pathlib.Path(path).read_text(encoding="utf-8").splitlines():
        if not line or line.startswith("#"):
            continue
        code, name, today, name_id, lat, lon = line.split("\t")
        rows.append(dict(code=code, name=name, today=today, name_id=name_id, lat=lat, lon=lon))
    return rows


def table_names():
    text = (ROOT / "resources/templates/weatherConfig.ini").read_bytes().decode("gbk")
    section = text.split("[CITYCODE]", 1)[1]
    pairs = [l.split("=", 1) for l in section.splitlines() if "=" in l]
    return [(code, name) for name, code in pairs]


def main():
    rows = read_rows(sys.argv[1])
    by_code = {r["code"]: r for r in rows}
    table = table_names()
    if [c for c, _ in table] != [r["code"] for r in rows]:
        sys.exit("the list's rows are not the city table's rows")
    for (code, name), r in zip(table, rows):
        if r["name"] != name:
            sys.exit(f"{code}: the list says {r['name']}, the table {name}")

    out = []
    for r in rows:
        code = r["code"]
        if code in SUBSTITUTE:
            via, why = SUBSTITUTE[code]
            stand_in = by_code[via]
            provider = stand_in["name_id"] if stand_in["name_id"] not in ("-", via) else via
            if via in SUBSTITUTE:
                sys.exit(f"{code}: stand-in {via} is itself substituted")
            out.append((code, r["name"], provider, stand_in["lat"], stand_in["lon"], "Substituted", via, why))
        elif r["name_id"] not in ("-", code):
            out.append((code, r["name"], r["name_id"], r["lat"], r["lon"], "Moved", "",
                        f"{r['name']} is {r['name_id']} now; {code} " + (f"names {r['today']}" if r['today'] != "-" else "is no longer listed")))
        elif code in RENAMED:
            out.append((code, r["name"], code, r["lat"], r["lon"], "Renamed", "", RENAMED[code]))
        elif r["today"] == r["name"] and r["name_id"] == code and r["lat"] != "-":
            out.append((code, r["name"], code, r["lat"], r["lon"], "Same", "", ""))
        else:
            sys.exit(f"{code} {r['name']}: needs a decision (today {r['today']}, id {r['name_id']})")
    for code in list(RENAMED) + list(SUBSTITUTE):
        if code not in by_code:
            sys.exit(f"{code}: decided but not in the list")

    lines = [
        "// Generated by gateway/tools/make-city-table.py from the provider's city list",
        "// of 2025-06; edit the script's decisions, not this file.",
        "",
        '#include "gateway/CityTable.h"',
        "",
        "namespace tw::gateway {",
        "",
        "const std::vector<CityRow>& cityRows() {",
        "  static const std::vector<CityRow> rows{",
    ]
    for code, name, provider, lat, lon, kind, via, why in out:
        lines.append(f'      {{"{code}", "{name}", "{provider}", {lat}, {lon}, CityRow::Kind::{kind}, "{via}"}},'
                     + (f"  // {why}" if why else ""))
    lines += ["  };", "  return rows;", "}", "", "}  // namespace tw::gateway", ""]
    out_path = ROOT / "gateway/CityTableData.cpp"
    out_path.write_text("\n".join(lines), encoding="utf-8")
    if shutil.which("clang-format"):
        subprocess.run(["clang-format", "-i", str(out_path)], check=True)
    kinds = {}
    for row in out:
        kinds[row[5]] = kinds.get(row[5], 0) + 1
    print(", ".join(f"{k} {v}" for k, v in sorted(kinds.items())))


if __name__ == "__main__":
    main()
