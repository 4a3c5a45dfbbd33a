"""What the usage text must say, by section and entry.

Strings here are exact unless wrapped: Has (a cell holds the text),
Starts (a cell begins with it) or Named (a row or line that names a
parameter). Cells are compared with their blanks removed, so that a cell
may wrap over several lines of its row.
"""

from dataclasses import dataclass, field
import re


class Has(str):
    """A cell that holds this text."""


class Starts(str):
    """A cell that begins with this text."""


class Named(str):
    """A name alone or followed by '=', '[', '{', '(', ':' or a blank."""

    def matches(self, text):
        return re.match(re.escape(self) + r"($|[=\[{(:： ])", text) is not None


ANY_HEADER = "any header"


@dataclass(frozen=True)
class TableSpec:
    titles: object = None      # column titles; None: no header row; ANY_HEADER
    keys: tuple = ()           # first cells of the data rows, all and in order
    rows: dict = field(default_factory=dict)   # key -> the cells after it (None: any)
    scope: str = None          # the sub-heading under which the table stands


@dataclass(frozen=True)
class EntrySpec:
    key: str
    title: str
    syntax: str = None
    grammar: tuple = ()
    examples: tuple = ()           # exact example command lines
    example_patterns: tuple = ()   # (regex, least count): examples told in words
    uses: str = None
    see: tuple = ()
    tables: tuple = ()
    words: tuple = ()              # texts that the entry must hold somewhere
    subheadings: tuple = ()        # exact lines, indentation included, in order
    paragraphs: tuple = ()         # (indent, Named): lines opening a paragraph, in order
    lone_example: bool = False     # "例:" stands alone


HEADER = re.compile(r"\(7-zip32\.dll ver 3\.13\.00\.04の説明\)\(原著者 [^()]+\)")
SECTION_TITLES = ("1. コマンドラインの様式", "2. 命令の詳細", "3. スイッチオプションの詳細")
# Blank lines that end sections 1 and 2.
SECTION_ENDINGS = {1: 2, 2: 3}

SYNTAX_LINE = "  <command> [<switch>...] <archive_name> [<base_dir>\\] [<arguments>...]"
GLOSSARY = (("command", "switch", "archive_name", "base_dir", "arguments"),
            ("wildcard", "filename", "list_file"))
GLOSSARY_NAME_WIDTH = 13
SECTION1_WORDS = ("(<'/' | '-'><switch_characters>[<option>])", "(@{filename})", "[ ]",
                  '"Dir\\Program files\\*"', '"Program files"', "※", "例)", "・")
SECTION1_TABLES = (
    TableSpec(None, ("*.txt", "?a*", "*1*", "*.*.*")),
    TableSpec(None, ("Dir1\\*.cpp", "c:\\Dir1\\*.cpp", "Dir1\\Dir2\\g?.txt",
                     "Dir1\\D?r2\\file1.txt"),
              {"Dir1\\*.cpp": ("問題ありません。",),
               "c:\\Dir1\\*.cpp": (Starts("不正："),),
               "Dir1\\Dir2\\g?.txt": ("問題ありません。",),
               "Dir1\\D?r2\\file1.txt": (Starts("不正："),)}),
)
LIST_FILE_HEADING = "  リストファイル"
LIST_FILE_WORDS = ('"My programs\\*.cpp"', "Src\\*.cpp")
LIST_FILE_EXAMPLE = re.compile(r"^a .*archive\.zip.* @\S")

CHANGING_SWITCHES = "-hide, -i, -m, -r, -t, -u, -w, -x, -p"
EXTRACTING_SWITCHES = "-ao, -hide, -i, -o, -p, -r, -x, -y"

COMMANDS = (
    EntrySpec("a", "追加", examples=("a -tzip archive.zip subdir\\*",),
              example_patterns=((r"^a (?=.*-ms=off)", 1),),
              uses=CHANGING_SWITCHES, see=("コマンド: d, u", "スイッチ: -u")),
    EntrySpec("d", "削除", examples=("d archive.zip *.bak",),
              example_patterns=((r"^d (?=.*-ms=off)(?=.*\*\.txt)", 1),),
              uses=CHANGING_SWITCHES, see=("コマンド: a, u", "スイッチ: -u")),
    EntrySpec("e", "解凍", examples=("e archive.zip",),
              uses=EXTRACTING_SWITCHES, see=("コマンド: x",)),
    EntrySpec("l", "リスト", examples=("l archive.zip",), uses="-i, -r, -x",
              words=("_szOutput",)),
    EntrySpec("t", "正当性診断", examples=("t archive.zip *.doc",),
              uses="-hide, -i, -r, -p, -x"),
    EntrySpec("u", "更新", examples=("u archive.zip *.doc",),
              uses=CHANGING_SWITCHES, see=("コマンド: a, d", "スイッチ: -u")),
    EntrySpec("x", "フルパスで解凍", examples=("x archive.zip -oc:\\soft *.cpp",),
              uses=EXTRACTING_SWITCHES, see=("コマンド: e",)),
)

FILE_REF_GRAMMAR = ("<recurse_type> ::= r[- | 0]",
                    "<file_ref>     ::= @{listfile} | !{wildcard}")
TWO_COLUMNS = ("スイッチ", "説明")
ON_OFF = "[off | on]"

M_TABLES = (
    TableSpec(("パラメータ", "標準", "説明"),
              ("x=[0 | 5 | 9 ]", "m={MethodID}", "fb={NumFastBytes}", "pass={NumPasses}"),
              scope="Zip"),
    TableSpec(("レベル", "説明"), ("0", "5", "9"), scope="Zip"),
    TableSpec(("パラメータ", "標準", "説明"),
              ("x=[0|1|5|7|9]", Named("s"), "f=" + ON_OFF, "hc=" + ON_OFF,
               "hcf=" + ON_OFF, "he=" + ON_OFF, "b{C1}[s{S1}]:{C2}[s{S2}]",
               Named("{N}"), "mt=" + ON_OFF),
              scope="7z"),
    TableSpec(("圧縮レベル", "ソリッドブロックサイズ"), scope="7z"),
    TableSpec(("MethodID", "説明"),
              ("LZMA", "PPMd", "BZip2", "Deflate", "BCJ", "BCJ2", "Copy")),
    TableSpec(ANY_HEADER, tuple(Named(k) for k in ("a", "d", "mf", "fb", "lc", "lp", "pb"))),
    TableSpec(("MF_ID", "メモリ", "説明"),
              ("bt2", "bt3", "bt4", "bt4b", "pat2r", "pat2", "pat2h", "pat3h",
               "pat4h", "hc3", "hc4")),
)

SFX_TABLES = (
    TableSpec(("SFX_Module", "説明"),
              ("qhwin.sfx", "qhwinc.sfx", "qhcon.sfx", "qhsetup.sfx", "qhsetupm.sfx",
               "指定なし"),
              {"qhsetupm.sfx": (Has("MSVCRT.dll"),)}),
    TableSpec(("ID_String", "説明"), ("Title", "BeginPrompt", "RunProgram"),
              {"RunProgram": (Has("%%T"),)}),
)

U_TABLES = (
    TableSpec(("<state>", "条件", "ディスク上のファイル", "書庫内のファイル"),
              ("p", "q", "r", "x", "y", "z", "w"),
              {"p": (None, "", "存在するが一致しない"),
               "q": (None, "存在しない", "存在する"),
               "r": (None, "存在する", "存在しない"),
               "x": (None, "古い", "新しい"),
               "y": (None, "新しい", "古い"),
               "z": (None, "同一", "同一"),
               "w": (None, "？", "？")}),
    TableSpec(("<action>", "説明"), ("0", "1", "2", "3")),
    TableSpec(("コマンド / <state>", "p", "q", "r", "x", "y", "z", "w"), ("d", "a", "u"),
              {"d": tuple("1000000"), "a": tuple("1122222"), "u": tuple("1121212")}),
)

SWITCHES = (
    EntrySpec("-ao", "上書きモード", syntax="-ao[a | s | u | t]",
              tables=(TableSpec(TWO_COLUMNS, ("-aoa", "-aos", "-aou", "-aot"),
                                {"-aou": (Has("name_1.txt"),),
                                 "-aot": (Has("name_1.txt"),)}),),
              examples=("x test.zip -aoa",), uses="e, x", see=("スイッチ: -y",),
              words=("name.txt",)),
    EntrySpec("-hide", "処理状況ダイアログ表示の抑止", syntax="-hide",
              example_patterns=((r"^[ex] (?=.*-hide)(?=.*-aoa)(?=.*-p\S)(?=.*\*\.cpp)", 1),),
              uses="a, d, e, t, u, x", see=("スイッチ: -ao, -p, -y",)),
    EntrySpec("-i", "追加ファイル指定   ※ 訳あやしげ",
              syntax="-i[<recurse_type>]<file_ref>", grammar=FILE_REF_GRAMMAR,
              tables=(TableSpec(("オプション", "説明"), ("{listfile}", "{wildcard}")),),
              examples=("a -tzip src.zip *.txt -ir!DIR1\\*.cpp",),
              uses="a, d, e, l, t, u, x", see=("スイッチ: -r, -x",),
              paragraphs=((6, Named("<recurse_type>")), (6, Named("<file_ref>")))),
    EntrySpec("-m", "圧縮方式の設定", syntax="-m<method_parameters>",
              tables=M_TABLES, lone_example=True,
              example_patterns=((r"^a (?=.*-tzip)(?=.*-m)(?=.*\*\.jpg)", 1),
                                (r"^a .*-m", 4), (r"^a .*-mb", 1)),
              uses="a, d, u", see=("スイッチ: -t",),
              words=("高速圧縮", "標準圧縮", "最高圧縮", "超高圧縮", "注:", "mem",
                     "s0", "s1", "s2", "s3"),
              subheadings=("      Zip", "      7z"),
              paragraphs=((8, Named("LZMA")), (8, Named("PPMd")), (8, Named("BCJ2")))),
    EntrySpec("-o", "出力先ディレクトリの設定", syntax="-o{dir_path}",
              examples=("x archive.zip -oc:\\Doc",), uses="e, x", words=("{dir_path}",)),
    EntrySpec("-p", "パスワードの設定", syntax="-p{password}",
              example_patterns=((r"^[ex] .*-p\S", 1),), uses="a, d, e, t, u, x"),
    EntrySpec("-r", "サブディレクトリの再帰的検索", syntax="-r[- | 0]",
              tables=(TableSpec(TWO_COLUMNS, ("-r", "-r-", "-r0"),
                                {"-r": (Has("コマンド：e, l, t, x"),),
                                 "-r-": (Has("コマンド：a, d, u"),)}),),
              examples=("l archive.zip -r- *.doc", "a -tzip archive.zip -r src\\*.cpp src\\*.h"),
              uses="a, d, e, l, t, u, x", see=("スイッチ: -i, -x",), words=("_szOutput",)),
    EntrySpec("-sfx", "自己解凍書庫の作成", syntax="-sfx[{SFX_Module}]",
              tables=SFX_TABLES, examples=("a -sfx a.exe *.txt",),
              example_patterns=((r"^a -sfx\S", 1), (r"^copy /b ", 1)),
              uses="a, d, u",
              words=("7-zip.dll", "MSVCRT.dll", ";!@Install@!UTF-8!",
                     ";!@InstallEnd@!", "Setup.exe /T:%%T"),
              paragraphs=((6, Named("{SFX_Module}")),),
              subheadings=("    インストーラ用の SFX モジュール", "    インストーラ設定ファイル形式",
                           "    設定ファイルの例", "    内蔵された SFX モジュール")),
    EntrySpec("-t", "書庫の形式を設定", syntax="-t{archive_type}",
              examples=("a -tzip archive.zip *.txt",), uses="a, u", words=("zip", "7z")),
    EntrySpec("-u", "更新オプション", syntax="-u[-]<action_set>[!{new_archive_name}]",
              grammar=("<action_set>   ::= <state_action>...",
                       "<state_action> ::= <state><action>",
                       "<state>        ::= p | q | r | x | y | z | w",
                       "<action>       ::= 0 | 1 | 2 | 3"),
              tables=U_TABLES,
              example_patterns=((r"^u (?=.*-u-( |$))(?=.*-up0q3x2z0!\S)", 1),),
              uses="a, d, u",
              paragraphs=tuple((6, Named(name)) for name in
                               ("ハイフン (-)", "{new_archive_name}", "<state>", "<action>"))),
    EntrySpec("-w", "作業ディレクトリの設定", syntax="-w[{dir_path}]",
              examples=("a -tzip archive.zip *.cpp -wc:\\temp",), uses="a, d, u"),
    EntrySpec("-x", "ファイルを除外", syntax="-x[<recurse_type>]<file_ref>",
              grammar=FILE_REF_GRAMMAR, examples=("a -tzip archive.zip *.txt -x!temp.*",)),
    EntrySpec("-y", "全ての質問に yes を仮定", examples=("x src.zip -y",), uses="e, x",
              see=("スイッチ: -ao",)),
)

# Switch entries with a "パラメータ" block, and with a "注釈" block.
WITH_PARAMETERS = ("-i", "-u")
WITH_NOTES = ("-u",)
# Where the block of an entry's example may be missing: -u gives its example in its notes.
EXAMPLE_IN_NOTES = ("-u",)
# -sfx alone has a blank line between its underline and its description.
BLANK_BEFORE_DESCRIPTION = ("-sfx",)
# The -sfx installer configuration example: five lines at column 8.
SFX_CONFIG_FIRST, SFX_CONFIG_LAST = ";!@Install@!UTF-8!", ";!@InstallEnd@!"
SFX_CONFIG_LINES = (SFX_CONFIG_FIRST, Named("Title"), Named("BeginPrompt"),
                    'RunProgram="Setup.exe /T:%%T"', SFX_CONFIG_LAST)
SFX_CONFIG_INDENT = 8
