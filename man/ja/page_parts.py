"""The Japanese page's own text, around and inside the usage text's reference.

Plain UTF-8 text, broken into lines by hand (roff cannot break Japanese
lines); make_page.py escapes it for roff. NOTES are the Linux version's
remarks, each set after the block of the usage text line that it names
(that line and the lines below it indented deeper), two columns further in.
"""

DATE = "2026-12-25"

# whatis and apropos show the NAME line in 57 columns after "qh (1) - ".
NAME = "書庫操作ライブラリ 7-zip32 のフロントエンド"

# Every note begins so; the test of the page finds the notes by it.
NOTE_MARK = "［Linux 版］"

BEFORE_REFERENCE = [
    ("説明", r"""
qh は書庫操作ライブラリ lib7-zip32.so を読み込み、引数をそのまま
ライブラリに渡して、ライブラリが返した結果の番号と報告を出力します。
終了ステータスは、その結果の下位 8 ビットです（「終了ステータス」を
参照）。

出力の 1 行目は、ライブラリの版を示す見出しです。

  QH.EXE 0.02 [7-ZIP32.DLL 00313]

コマンドを渡したときは、結果の行 [Result 0x........] と
ライブラリの報告が続きます。行末は CR LF です。

引数を付けずに起動すると、ライブラリのコマンド言語の説明を
コードページ 932 (CP932) で出力します。このページの「1.」から「3.」は
その説明と同じもので、表の罫線だけを ASCII の文字で描いています。
UTF-8 の端末では、説明を次のようにして読みます。

  qh | iconv -f cp932 -t utf-8 | less

英語のページは man -L C qh で読めます。
"""),
    ("Linux での違い", r"""
説明の例は Windows 用に書かれています。Linux のライブラリ
(lib7-zip32.so) は、次の点が Windows 版と異なります。各項目の
説明の後にある「［Linux 版］」の注も参照してください。

・シェルの引用符
  Linux のシェルは、qh に渡す前にワイルドカードを展開し、"\" を
  エスケープの文字として取り除きます。"\"、"*"、"?" を含む名前や
  ワイルドカードは、引用符で囲んでください。対話的な bash では、
  履歴の展開に使われる "!" も囲みます。ライブラリは "\" を "/" と
  同じく、ディレクトリの区切りとして読みます。

    qh a -tzip archive.zip -r 'src\*.cpp' 'src\*.h'
    qh a -tzip texts.zip '*.txt' '-x!temp.*'

  名前の中に二重引用符 (") を含めることはできません。そのような
  引数があると、qh はライブラリを呼ばずに終了します（終了
  ステータス 254）。空白を含む名前は、名前全体をシェルの引用符で
  囲みます。

・大文字と小文字
  名前は、Linux のファイル名と同じく大文字と小文字を区別して
  照合します。*.txt は README.TXT に一致しません。

・ダイアログ
  ダイアログの代わりに、端末があればそこで尋ねます。質問は端末
  (/dev/tty) に出し、報告には入りません。
  パスワードが必要な書庫を -p なしで処理すると、パスワードを
  尋ねます（入力した文字は表示しません）。尋ねるのは 1 回の実行で
  1 回だけで、入力したパスワードは -p と同じに使います。
  e と x で、-y も -ao もなく同じ名前のファイルがあるときは、
  上書きしてよいかを尋ねます。答えは Yes、No、Always、Skip all、
  Rename all、Quit の最初の 1 文字です。Yes と No はそのファイル
  だけを上書きするか残すかで、Always、Skip all、Rename all は、
  以後のファイルも -aoa、-aos、-aou と同じに扱います。Quit は
  そこで解凍をやめます（結果 0x01）。
  標準入力が端末でないとき（スクリプト、パイプ、リダイレクト）や
  端末を開けないとき、Ctrl-D で入力を終えたときは、何も尋ねません。
  パスワードがないというエラーになり（結果 0x06）、既存のファイルは
  上書きせずに残して、報告にその名前を書きます（結果 0x01）。
  処理状況のダイアログはないので、-hide は何もしません。

・パス
  ドライブ名やネットワーク名はありません。書庫、-o、-w、-u の
  {new_archive_name} には Linux のパスを書きます（-o/tmp/soft、
  -w/var/tmp）。-oc:\soft は使い方の誤りです（結果 0x02）。
  書庫名の後で "/" で始まり、ほかに "/" を含まず、スイッチとして
  読める引数は、そのスイッチになります (/y、/r-)。ルートからの
  パスを -o に渡すときは、-o/tmp/out のように "-" で書きます。

・一時ディレクトリ
  -w をディレクトリなしで指定すると、一時的な書庫を環境変数 TMPDIR
  のディレクトリ（なければ /tmp）に作ります。

・圧縮方式のパラメータ
  PPMd の mem と o、zip の m=Deflate64、fb、pass、7z の hcf=off は
  受け付けません（結果 0x08、何も書き込みません）。LZMA の
  マッチファインダ bt4b と pat2r、pat2、pat2h、pat3h、pat4h は、
  最も近い bt4 として扱います。

・自己解凍書庫
  -sfx は受け付けません（結果 0x08）。
"""),
]

AFTER_REFERENCE = [
    ("終了ステータス", r"""
0      説明を表示したか、ライブラリが成功を返しました。
255    コマンドを指定しましたが、ライブラリが見つからないか、
       ライブラリにコマンドの入口がありません。見出しの後には何も
       出力しません。
254    引数の文字列が 519 バイトより長いか、二重引用符を含む引数が
       あります。ライブラリは呼ばず、見出しの後には何も出力しません。
253    ライブラリの結果は 0 ではありませんが、下位 8 ビットが 0 です。
その他 ライブラリの結果の下位 8 ビットです。例えば 1（既存の
       ファイルを残した、または名前に一致する項目がない）、2（使い方の
       誤り）、3（書庫を開けない）、4（書庫ではない）、5（データの
       破損）、6（パスワードがないか違う）、7（ファイルを書けない）、
       8（対応していない）。

Linux の終了ステータスは 8 ビットです。32 ビットの結果は、いつも
結果の行にあります。
"""),
    ("環境変数", r"""
LD_LIBRARY_PATH
       lib7-zip32.so を最初に探すディレクトリです。その次に qh の
       実行ファイルのディレクトリと、その隣の ../lib/qh を探し
       （実行ファイルの RUNPATH は $ORIGIN:$ORIGIN/../lib/qh）、
       最後にシステムのライブラリのディレクトリを探します。
TMPDIR
       -w をディレクトリなしで指定したときに、一時的な書庫を作る
       ディレクトリです（なければ /tmp）。7z 書庫を書くときの
       ライブラリの作業ファイルも、ここに置きます。
"""),
    ("ファイル", r"""
/usr/bin/qh
       フロントエンドです。
/usr/lib/qh/lib7-zip32.so
       書庫操作ライブラリです。qh 専用で、RUNPATH で見つけます。
/usr/lib/qh/lib7-zip32-core.so
       ライブラリの本体です。最初の命令のときに、ライブラリと同じ
       ディレクトリから読み込みます。
/usr/lib/qh/lib7-zip32-libarchive.so
       ライブラリの libarchive モジュールです（tar、cpio、iso、
       圧縮ファイル、PPMd の 7z）。必要になったときに、ライブラリと
       同じディレクトリから読み込みます。
/usr/lib/qh/lib7-zip32-zip.so
       ライブラリの zip モジュールです（libzip による zip 書庫の
       読み書き）。libarchive モジュールと同じように読み込みます。
"""),
    ("例", r"""
カレントディレクトリ以下のすべての .txt ファイルを新しい zip 書庫に
格納し、一覧を表示して診断してから、/tmp/docs に上書きで解凍します。

  $ qh a -tzip docs.zip -r '*.txt'
  $ qh l docs.zip
  $ qh t docs.zip
  $ qh x docs.zip -o/tmp/docs -aoa

src とそのサブディレクトリの .cpp と .h を格納し、名前が 1 文字の
.cpp ファイルだけを、ディレクトリ構成なしで解凍します。

  $ qh a -tzip src.zip -r 'src\*.cpp' 'src\*.h'
  $ qh e src.zip -o/tmp/one '?.cpp'

カレントディレクトリの .txt と、DIR1 以下のすべての .cpp を
格納します。次に、temp.* を除いた .txt を格納します。

  $ qh a -tzip mixed.zip '*.txt' '-ir!DIR1\*.cpp'
  $ qh a -tzip texts.zip '*.txt' '-x!temp.*'

ディレクトリ src をレベル 9 の 7z 書庫に、.txt を PPMd の
7z 書庫に、名前に空白を含むディレクトリを zip 書庫に格納します。

  $ qh a backup.7z -mx=9 src
  $ qh a -t7z texts.7z '*.txt' -m0=PPMd
  $ qh a -tzip setup.zip 'Dir\Program files\*'

backup.7z は変更せず、その後ディスク上で加わったファイルと変わった
ファイルを diff/diff.7z に格納し、消えたファイルにはアンチアイテムを
作ります（ディレクトリ diff は先に作っておきます）。

  $ qh u backup.7z -u- '-up0q3x2z0!diff\diff.7z'

説明を UTF-8 にして保存します。

  $ qh | iconv -f cp932 -t utf-8 > usage.txt
"""),
]

NOTES = [
    ("    ※ 7-zip32.dll の基になったアーカイバでは、次のようにパスの", r"""
［Linux 版］ 二重引用符を含む引数は、qh がライブラリを呼ばずに
拒否します（終了ステータス 254）。シェルからは、名前全体を
引用符で囲んで渡します。
  qh a -tzip archive.zip 'Dir\Program files\*'
"""),
    (r"    例: x archive.zip -oc:\soft *.cpp", r"""
［Linux 版］ ドライブ名は使えません。シェルからは次のように
書きます。
  qh x archive.zip -o/tmp/soft '*.cpp'
"""),
    ("    構文: -ao[a | s | u | t]", r"""
［Linux 版］ -ao も -y もないときは、確認のダイアログの代わりに
端末で尋ねます（Yes / No / Always / Skip all / Rename all /
Quit）。Always は -aoa、Skip all は -aos、Rename all は -aou と
同じです。
端末がないときや標準入力が端末でないときは尋ねず、既存のファイルを
上書きせずに残して、報告にその名前を書きます（結果 0x01）。
"""),
    ("    構文: -hide", r"""
［Linux 版］ 処理状況のダイアログはないので、-hide は何もしません。
パスワードと上書きの確認は、端末があればそこで尋ねます。-p と
-ao の注を参照してください。
"""),
    ("      Zip", r"""
［Linux 版］ m=Deflate64 と fb、pass は受け付けません
（結果 0x08、何も書き込みません）。libzip は Deflate64 を
書けず、zlib の Deflate にはこれらの設定がないためです。
"""),
    ("          mf={MF_ID}", r"""
［Linux 版］ liblzma にあるマッチファインダは bt2、bt3、bt4、
hc3、hc4 です。bt4b と pat2r、pat2、pat2h、pat3h、pat4h は、
最も近い bt4 として扱います。マッチファインダで変わるのは
速さと大きさだけで、書庫に入る内容は変わりません。
"""),
    ("        hcf=[off | on]", r"""
［Linux 版］ hcf=off は受け付けません（結果 0x08）。ヘッダは
全体を圧縮するか、hc=off で圧縮しないかのどちらかです。
"""),
    ("        PPMd", r"""
［Linux 版］ PPMd の 7z 書庫は libarchive の PPMd ライタで
書くため、mem と o は受け付けません（結果 0x08、何も書き
込みません）。パラメータを付けずに -m0=PPMd とするか
（モデルの大きさと次数は libarchive のものになります）、
既定の LZMA2 を使ってください。
"""),
    ("      a -t7z archive.7z *.txt -m0=PPMd:mem=64m:o=16", r"""
［Linux 版］ この例は mem と o のために拒否されます
（結果 0x08）。パラメータを付けずに書くと、PPMd で圧縮
できます。
  qh a -t7z archive.7z '*.txt' -m0=PPMd
"""),
    (r"    例: x archive.zip -oc:\Doc", r"""
［Linux 版］ ドライブ名は使えません（-oc:\Doc は使い方の誤りで、
結果 0x02）。-o/tmp/Doc のように Linux のパスを書きます。
"""),
    ("    構文: -p{password}", r"""
［Linux 版］ -p なしでパスワードが必要なときは、ダイアログの
代わりに端末で尋ねます（入力した文字は表示しません）。尋ねるのは
1 回の実行で 1 回だけで、入力したパスワードは -p と同じに使います。
端末がないときや標準入力が端末でないとき、何も入力しないときは、
パスワードがないというエラーになります（結果 0x06）。
"""),
    ("    構文: -sfx[{SFX_Module}]", r"""
［Linux 版］ 自己解凍書庫は作れません。-sfx を指定すると
結果 0x08 で拒否され、普通の書庫も書き込みません。
"""),
    (r"    例: u archive.7z -u- -up0q3x2z0!c:\diff\diff.7z", r"""
［Linux 版］ シェルからは、"!" と "\" を含む引数を引用符で
囲みます。新しい書庫のディレクトリは、先に作っておく必要が
あります。
  qh u archive.7z -u- '-up0q3x2z0!diff\diff.7z'
"""),
    (r"    例: a -tzip archive.zip *.cpp -wc:\temp", r"""
［Linux 版］ {dir_path} を省略すると、環境変数 TMPDIR の
ディレクトリ（なければ /tmp）を使います。ドライブ名は使えないので、
この例の -wc:\temp は -w/var/tmp のように書きます。
"""),
    ("    例: x src.zip -y", r"""
［Linux 版］ -y で尋ねなくなるのは上書きの確認です。パスワードは、
-p がなければ端末で尋ねます（-p の注を参照）。
"""),
]
