#include "data/preset_recipes.h"
#include "fixtures/qstring_printer.h"
#include "services/cron_schedule.h"
#include "utils/error.h"

#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <ostream>

using namespace Qt::StringLiterals;

namespace orvale {
namespace {

// Every recipe by category key and name, in catalogue order.
struct Listed {
    // Plain UTF-8 pointers let the table be constexpr; the test decodes them with fromUtf8 before
    // comparing.
    const char* category;
    const char* name;
};

// The place in this table is the recipe's position, which kOncePositions and the rows of
// TellingRowsAreExact also use. Inserting a recipe shifts all that follow: a new one at 50 would
// move position 64 to 65 in those tables too.
constexpr Listed kListed[] = {
    {"developer", "Docker未使用リソースの掃除"},
    {"developer", "全Dockerコンテナの停止"},
    {"developer", "Gitリポジトリの最適化"},
    {"developer", "npm キャッシュのクリーンアップ"},
    {"developer", "Flutterビルドキャッシュの削除"},
    {"developer", "Xcode DerivedDataの削除"},
    {"developer", "Gradleキャッシュのクリーンアップ"},
    {"developer", "VSCode拡張機能の一括更新"},
    {"developer", "TypeScript型チェックの定期実行"},
    {"developer", "マージ済みGitブランチのクリーンアップ"},
    {"system", "Homebrewパッケージの一括更新"},
    {"system", "ゴミ箱の自動空化"},
    {"system", "Downloadsフォルダの古いファイル削除"},
    {"system", "DNSキャッシュのフラッシュ"},
    {"system", "スクリーンショットの月次アーカイブ移動"},
    {"system", ".DS_Storeファイルの一括クリーンアップ"},
    {"system", "Homebrewバックエンドサービスの定期再起動"},
    {"backup", "ホームディレクトリの高速差分バックアップ"},
    {"backup", "dotfilesの自動Gitバックアップ"},
    {"backup", "VSCode設定ファイルの複製保存"},
    {"backup", "crontab設定のエクスポート"},
    {"security", "オープンポートの定時スキャン"},
    {"security", "パーミッション解放ファイルの警告監査"},
    {"security", "Node.jsプロジェクトの脆弱性定時監査"},
    {"monitoring", "CPU高負荷プロセスのトップ10ロギング"},
    {"monitoring", "バッテリーヘルス・劣化指数の追跡"},
    {"monitoring", "メモリ高圧迫度（スワップ使用量）の計測"},
    {"monitoring", "Dockerコンテナのリソース消費統計"},
    {"productivity", "朝の業務アプリ一括起動スタック"},
    {"productivity", "日次Markdownノートの自動生成"},
    {"productivity", "Chrome一時ブラウジングキャッシュのクリーン"},
    {"notification", "ストレージ残量逼迫のアラート通知"},
    {"notification", "エンジニア用・姿勢改善Vibe通知"},
    {"notification", "終業前のコミット・タスク棚卸し通知"},
    {"notification", "長時間連続稼働マシンの再起動推奨通知"},
    {"developer", "Flutter依存パッケージの自動アップグレード"},
    {"developer", "Flutter多言語化ファイルの自動生成"},
    {"developer", "Flutter build_runnerの一発バックグラウンド実行"},
    {"developer", "ローカルSupabaseインスタンスの完全停止"},
    {"developer", "Supabaseリモートスキーマの自動Pull"},
    {"developer", "SupabaseスキーマからのTypeScript型定義自動生成"},
    {"developer", "Supabase Edge Functionsの一括バンドルチェック"},
    {"developer", "全プロジェクトのGitリモート一括フェッチ"},
    {"developer", "リモートで削除済みの不要Gitブランチ一括クリーン"},
    {"developer", "古すぎるGit Stashの自動棚卸し・警告"},
    {"developer", "pnpm グローバルストアの孤立キャッシュ削除"},
    {"developer", "巨大なnode_modulesフォルダの放置探索"},
    {"developer", "フロントエンドコードのESLint自動修正"},
    {"developer", "Prettierコードフォーマット未適用ファイルの検知"},
    {"developer", "Dockerコンテナログの強制ローテーション"},
    {"developer", "担当Pull Requestのレビュー・ステータス監視"},
    {"developer", "自分にアサインされたGitHub Issueの一覧同期"},
    {"developer", "TypeScriptプロジェクトの未使用ファイル・エクスポート検出"},
    {"developer", "バックグラウンドでのテスト一括実行とエラー検知"},
    {"developer", "Playwrightブラウザバイナリの定期クリーン・アップデート"},
    {"developer", "プロジェクト内アーキテクチャ・循環参照の自動チェック"},
    {"developer", "Yarn Berry (Plug'n'Play) の不要キャッシュ削除"},
    {"developer", "週次コミットログ集計（自己評価・週報用）"},
    {"developer", "タグなし（dangling）Dockerイメージの完全削除"},
    {"developer", "Gitグローバル/ローカル設定の意図しない変更チェック"},
    {"developer", "ローカルソースコード内のシークレット（鍵漏洩）簡易スキャン"},
    {"developer", "主要プロジェクトの依存パッケージ更新警告ログ"},
    {"system", "デザイン・描画乱れ防止のためのフォントキャッシュクリア"},
    {"system", "Spotlightインデックスの強制再構築"},
    {"system", "システムログファイル（/var/log）の30日経過クリーンアップ"},
    {"system", "macOS公式ソフトウェアアップデートのバックグラウンド確認"},
    {"system", "インアクティブメモリの強制解放（RAMパージ）"},
    {"system", "親プロセスを失ったゾンビプロセスの自動一掃"},
    {"system", "クラッシュ時生成コアダンプファイルの一括削除"},
    {"system", "現在のカーネルスワップ特性の定期ロギング"},
    {"system", "不要な古いバックグラウンドエージェントの常駐解除"},
    {"system", "Homebrew依存関係の破損チェック・修復診断"},
    {"system", "深夜のメモリ大食いアプリ自動強制終了"},
    {"backup", "ローカルSupabase(PostgreSQL)のデータ論理バックアップ"},
    {"backup", "SSH秘密鍵・各種Configの暗号化バックアップ生成"},
    {"backup", "全プロジェクト内 `.env` ファイルの一元退避スキャン"},
    {"backup", "30日を過ぎた古いバックアップファイルの自動世代パージ"},
    {"backup", "重要プライベートGitリポジトリの単一ファイル化バックアップ"},
    {"backup", "グローバルインストール済みnpmパッケージ一覧の構成バックアップ"},
    {"security", "/etc/hosts ファイルの改ざん監視ハッシュチェック"},
    {"security", "SSH公開鍵認証リストの不審なバックドア・アクセス監査"},
    {"security", "全一般公開（誰でも書き込める）危険なファイルパーミッションの検出"},
    {"security", "macOS Gatekeeperセキュリティ機構の有効化状態監視"},
    {"security", "シェル履歴ファイル(`.zsh_history`)の不自然な削除・隠蔽監査"},
    {"monitoring", "MシリーズSoC（Apple Silicon）のダイ温度・サーマルサマリーロギング"},
    {"monitoring", "内蔵NVMe SSDの総書き込み量（TBW）・寿命減耗度チェック"},
    {"monitoring", "特定長時間実行プロセスのファイルディスクリプタ（FD）リーク監視"},
    {"monitoring", "メモリ単体2GB超えプロセスの追跡・警告ロギング"},
    {"monitoring", "OSの連続稼働時間（Uptime）とロードアベレージの定時ダンプ"},
    {"productivity", "macOSショートカットアプリ連携：午前中の集中モード（DND）強制ON"},
    {"productivity", "macOSショートカットアプリ連携：夕方の集中モード自動解除"},
    {"productivity", "雑多なDocuments直下ファイルの拡張子別自動スマートフォルダー分類"},
    {"productivity", "Zsh履歴ファイルの重複・連続同一コマンドの超軽量化クリーンアップ"},
    {"productivity", "自作ローカルスクリプト用一時領域（/tmp）の古いゴミファイル一掃"},
    {"notification", "Macbookバッテリー残量20%未満時の給電催促ポップアップ通知"},
    {"notification", "毎朝の作業開始時におけるディスク空き容量の健康サマリー通知"},
    {"notification", "脱水・集中力低下を防ぐこまめな水分補給（Hydration）通知"},
    {"notification", "金曜夕方のデジタル＆リアルデスク一斉清掃リマインダー"},
    {"cloud", "ローカルの静的アセット・ビルド成果物のAWS S3高速ミラー同期"},
    {"cloud", "意図しない課金防止：現在稼働中のAWS EC2インスタンスID定時検知ログ"},
    {"cloud", "インフラ定義コード（Terraform IaC）の再帰的自動フォーマット"},
    {"cloud", "Supabaseリモートプロジェクトへの接続状態・リンク整合性検証"},
    {"logs", "開発中ローカルバックエンドログ内「FATAL/ERROR」パターンの準リアルタイム抽出"},
    {"logs", "ホーム直下の野良 `.log` ファイルを10MB上限で一括切り詰めリセット"},
    {"developer", "Android提出用リリースAPKビルドの事前クリーンチェック"},
    {"developer", "iOS TestFlight提出用アーカイブの事前シミュレートビルド"},
    {"cloud", "Supabase特定Edge Functionの単体強制デプロイコマンド"},
    {"developer", "最終更新から3ヶ月以上放置された死に体ローカルブランチの可視化"},
    {"developer", "npm依存ツリーの重複パッケージ強制クリーン（npm dedupe）"},
    {"backup", "ローカルAPIエンドポイント定義JSONのGitセキュア退避"},
    {"backup", "Safari公式ブックマーク構造ファイルのバックアップミラーリング"},
    {"backup", "ターミナル環境（iTerm2）のプロファイル・配色設定バックアップ"},
    {"system", "ネットワーク足回り診断：現在のDNS名前解決レイテンシ計測"},
    {"developer", "不要な孤立状態のDockerカスタム仮想ネットワークの強制一掃"},
    {"developer", "GitHub Actionsのローカルに溜まったリモートビルドキャッシュのクリーンアップ"},
    {"developer", "ローカルSupabase開発用DBの完全初期化＆シード再投入テスト"},
    {"developer", "ローカル検証用PostgreSQLデータベースのVACUUM最適化"},
    {"developer", "Vue/TypeScriptフロントエンドコードの厳格な型判定（vue-tsc）"},
    {"developer", "ローカルホスト稼働WebアプリのLighthouse速度性能バックグラウンド計測"},
    {"developer", "リモートから削除された不要な古いGitローカルタグの一括強制削除Sync"},
    {"backup", "クイックランチャー（Alfred）のカスタム設定・独自スニペットの自動複製退避"},
    {"security", "現在キーチェーンに登録中の有効なSSH秘密鍵アイデンティティの監査"},
    {"monitoring", "MシリーズMac用：CPUサーマルスロットリング（高熱制限）発生有無の監査"},
    {"monitoring", "Mac内蔵メモリプレッシャー（RAM逼迫度）の時系列ページング監視"},
    {"productivity", "タスク管理用の当日分 `todo.md` の自動リネーム・月次ログ格納"},
    {"notification", "VDT症候群防止：画面凝視によるブルーライト眼精疲労カット休憩促し通知"},
    {"notification", "デスクトップ上にファイルが15個以上散乱した際の一時片付け催促通知"},
};

// Positions count from 1.
const QSet<qsizetype> kOncePositions = {38, 40, 64, 67, 99, 105, 106, 107, 116, 119};

// The distinct cron expressions of the catalogue, each written once although several recipes may
// share it. Order has no meaning here: one test turns the list into a set and another parses the
// entries one by one.
const QStringList kExpressions = {
    u"0 9 * * 1"_s,     u"0 3 * * 0"_s,    u"0 2 * * 0"_s,          u"0 4 * * 0"_s,
    u"*/30 * * * *"_s,  u"0 23 * * *"_s,   u"*/15 * * * *"_s,       u"0 5 * * 0"_s,
    u"0 6 * * 1-5"_s,   u"0 8 * * 1-5"_s,  u"0 9 * * 1-5"_s,        u"*/10 * * * *"_s,
    u"0 */6 * * *"_s,   u"0 1 * * *"_s,    u"0 2 * * *"_s,          u"0 22 * * 1-5"_s,
    u"0 22 * * 5"_s,    u"0 23 * * 5"_s,   u"*/30 10-18 * * 1-5"_s, u"0 * * * *"_s,
    u"0 */2 * * 1-5"_s, u"0 */4 * * *"_s,  u"0 0 * * *"_s,          u"0 10 * * 1"_s,
    u"0 10 * * 1-5"_s,  u"0 10 * * 2"_s,   u"0 10-19 * * 1-5"_s,    u"0 11,14,15,16,19 * * 1-5"_s,
    u"0 12 * * 1"_s,    u"0 13 * * 1-5"_s, u"0 16 * * 5"_s,         u"0 17 * * 1-5"_s,
    u"0 17 * * 5"_s,    u"0 21 * * 1-5"_s, u"0 22 * * *"_s,         u"0 23 * * 0"_s,
    u"0 23 * * 1-5"_s,  u"0 3 * * *"_s,    u"0 3 * * 6"_s,          u"0 3 1 * *"_s,
    u"0 4 * * *"_s,     u"0 4 * * 6"_s,    u"0 5 * * *"_s,          u"0 5 * * 1"_s,
    u"0 5 * * 6"_s,     u"0 7 * * *"_s,    u"0 7 * * 1"_s,          u"0 7 * * 1-5"_s,
    u"0 8 * * 1"_s,     u"0 9 * * 0"_s,    u"50 17 * * 1-5"_s,
};

const QList<TaskRecipe>& catalogue() {
    return presetRecipesMacOS();
}

// Counts recipes, not matches: recipe 14 calls sudo twice in its command and still adds one. The
// pattern may match anywhere in the command. The two iterators come from separate catalogue()
// calls, so both calls must refer to the same list object.
qsizetype countCommands(const QRegularExpression& pattern) {
    return std::count_if(catalogue().cbegin(), catalogue().cend(),
                         [&](const TaskRecipe& recipe) { return pattern.match(recipe.command).hasMatch(); });
}

TEST(PresetRecipesTest, ListsEveryRecipeByCategoryAndNameInOrder) {
    // This must stop the test on a mismatch: the loop runs to the catalogue's size and would read
    // past the end of kListed if the catalogue were longer.
    ASSERT_EQ(catalogue().size(), qsizetype(std::size(kListed)));
    for (qsizetype i = 0; i < catalogue().size(); ++i) {
        // Failures show the position counted from one, as the tables do.
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(catalogue()[i].category, QString::fromUtf8(kListed[i].category));
        EXPECT_EQ(catalogue()[i].name, QString::fromUtf8(kListed[i].name));
    }
}

// Checks that the schedule type, the expression and the position table agree. A once recipe has to
// leave its expression empty and a cron recipe has to have one, so either kind of mix-up fails.
TEST(PresetRecipesTest, OnceRecipesSitAtTheirPositionsWithoutExpression) {
    qsizetype onceCount = 0;
    for (qsizetype i = 0; i < catalogue().size(); ++i) {
        const TaskRecipe& recipe = catalogue()[i];
        SCOPED_TRACE(recipe.name.toStdString());
        // The shift turns an index into a position: index 63 is position 64, the Spotlight recipe.
        const bool once = kOncePositions.contains(i + 1);
        EXPECT_EQ(recipe.scheduleType, once ? ScheduleType::once : ScheduleType::cron);
        EXPECT_EQ(recipe.cronExpression.isEmpty(), once);
        // The comparison adds 1 when true and 0 when false.
        onceCount += recipe.scheduleType == ScheduleType::once;
    }
    // The loop alone would not notice a listed position past the end of the catalogue, since it is
    // never looked up. The total would: nine real once recipes plus one such position gives 9, not
    // 10.
    EXPECT_EQ(onceCount, 10);
    // With the ten above, this fixes the catalogue at 127 recipes.
    EXPECT_EQ(catalogue().size() - onceCount, 117);
}

// Compares whole recipes, field by field, for a sample of positions. The sample has at least one
// row from each of the nine categories, and row 64 stands for the once schedule with its empty
// expression.
TEST(PresetRecipesTest, TellingRowsAreExact) {
    struct Row {
        // Counted from one, as in kListed.
        qsizetype position;
        TaskRecipe recipe;
    };
    // Raw strings keep shell quotes and backslashes just as bash gets them, such as the backslash
    // in the grep pattern of row 10. The comparison is exact, so a changed space in a command or
    // description fails too.
    const Row rows[] = {
        {1,
         {.name = u"Docker未使用リソースの掃除"_s,
          .description =
              uR"(ディスク残量を圧迫する未使用のDockerコンテナ、イメージ、ボリュームを一括で削除してクリーンアップします。)"_s,
          .category = u"developer"_s,
          .command = uR"sh(docker system prune -a --volumes -f)sh"_s,
          .scheduleType = ScheduleType::cron,
          .cronExpression = u"0 2 * * 0"_s,
          .tags = {u"Docker"_s, u"クリーンアップ"_s, u"ディスク解放"_s},
          .icon = u"cleaning_services_rounded"_s}},
        {10,
         {.name = u"マージ済みGitブランチのクリーンアップ"_s,
          .description =
              uR"(mainブランチにマージ済みのローカルブランチを一括削除してリポジトリを整理します。)"_s,
          .category = u"developer"_s,
          .command =
              uR"sh(cd ~/Projects/my-app && git branch --merged main | grep -vE '^\*|^ +main$' | xargs git branch -d)sh"_s,
          .scheduleType = ScheduleType::cron,
          .cronExpression = u"0 22 * * 5"_s,
          .tags = {u"Git"_s, u"ブランチ"_s, u"クリーンアップ"_s},
          .icon = u"call_merge_rounded"_s}},
        {11,
         {.name = u"Homebrewパッケージの一括更新"_s,
          .description =
              uR"(パッケージマネージャーを更新し、インストール済みの全Cask/Formulaのアップグレードと不要な旧バージョンキャッシュの削除を行います。)"_s,
          .category = u"system"_s,
          .command = uR"sh(brew update && brew upgrade && brew cleanup)sh"_s,
          .scheduleType = ScheduleType::cron,
          .cronExpression = u"0 9 * * 1"_s,
          .tags = {u"Homebrew"_s, u"アップデート"_s, u"メンテナンス"_s},
          .icon = u"system_update_rounded"_s}},
        {14,
         {.name = u"DNSキャッシュのフラッシュ"_s,
          .description =
              uR"(macOSのDNSキャッシュをクリアして、ローカル開発環境等の名前解決の不整合を解消します。)"_s,
          .category = u"system"_s,
          .command = uR"sh(sudo dscacheutil -flushcache && sudo killall -HUP mDNSResponder)sh"_s,
          .scheduleType = ScheduleType::cron,
          .cronExpression = u"0 4 * * *"_s,
          .tags = {u"DNS"_s, u"ネットワーク"_s, u"キャッシュ"_s},
          .icon = u"dns_rounded"_s}},
        {18,
         {.name = u"ホームディレクトリの高速差分バックアップ"_s,
          .description =
              uR"(rsyncを使って指定したマウント済みの外部ドライブにホームディレクトリ全体を安全に差分バックアップします。)"_s,
          .category = u"backup"_s,
          .command = uR"sh(rsync -avz --delete ~/ /Volumes/BackupDrive/home_backup/)sh"_s,
          .scheduleType = ScheduleType::cron,
          .cronExpression = u"0 2 * * *"_s,
          .tags = {u"rsync"_s, u"バックアップ"_s, u"外付けドライブ"_s},
          .icon = u"backup_rounded"_s}},
        {21,
         {.name = u"crontab設定のエクスポート"_s,
          .description =
              uR"(現在のユーザーのcronジョブ設定(crontab)をファイルに自動エクスポートして保全します。)"_s,
          .category = u"backup"_s,
          .command = uR"sh(mkdir -p ~/backups && crontab -l > ~/backups/crontab_$(date +%Y%m%d).bak)sh"_s,
          .scheduleType = ScheduleType::cron,
          .cronExpression = u"0 2 * * 0"_s,
          .tags = {u"crontab"_s, u"バックアップ"_s, u"システム"_s},
          .icon = u"schedule_rounded"_s}},
        {24,
         {.name = u"Node.jsプロジェクトの脆弱性定時監査"_s,
          .description =
              uR"(npm audit をバックグラウンドで実行し、プロジェクトが依存するWebパッケージの脆弱性リスクをチェックします。)"_s,
          .category = u"security"_s,
          .command = uR"sh(cd ~/Projects/my-app && npm audit >> ~/npm_audit.log 2>&1)sh"_s,
          .scheduleType = ScheduleType::cron,
          .cronExpression = u"0 9 * * 1"_s,
          .tags = {u"npm"_s, u"脆弱性"_s, u"セキュリティ"_s},
          .icon = u"security_update_warning_rounded"_s}},
        {25,
         {.name = u"CPU高負荷プロセスのトップ10ロギング"_s,
          .description =
              uR"(psコマンドでCPU使用率の高い上位10プロセスを定期記録し、マシンのファンが回る原因やボトルネックを可視化します。)"_s,
          .category = u"monitoring"_s,
          .command =
              uR"sh(echo "=== $(date) ===" >> ~/top_processes.log && ps aux -r | head -11 >> ~/top_processes.log)sh"_s,
          .scheduleType = ScheduleType::cron,
          .cronExpression = u"*/15 * * * *"_s,
          .tags = {u"CPU"_s, u"プロセス"_s, u"モニタリング"_s},
          .icon = u"monitor_rounded"_s}},
        {31,
         {.name = u"Chrome一時ブラウジングキャッシュのクリーン"_s,
          .description =
              uR"(Google Chromeが生成する膨大なキャッシュ領域をクリアし、Web開発時の動作不整合防止とディスク容量確保を両立します。)"_s,
          .category = u"productivity"_s,
          .command = uR"sh(rm -rf ~/Library/Caches/Google/Chrome/Default/Cache/*)sh"_s,
          .scheduleType = ScheduleType::cron,
          .cronExpression = u"0 3 * * 0"_s,
          .tags = {u"Chrome"_s, u"キャッシュ"_s, u"クリーンアップ"_s},
          .icon = u"auto_delete_rounded"_s}},
        {32,
         {.name = u"ストレージ残量逼迫のアラート通知"_s,
          .description =
              uR"(ルートディレクトリの使用率が80%を超えた場合に、macOSの通知センターへ警告を即座にプッシュします。)"_s,
          .category = u"notification"_s,
          .command =
              uR"sh(USAGE=$(df / | tail -1 | awk '{print $5}' | tr -d '%') && [ "$USAGE" -gt 80 ] && osascript -e 'display notification "ディスク使用率が80%を超えました。クリーンアップが必要です" with title "⚠️ システム警告"' || true)sh"_s,
          .scheduleType = ScheduleType::cron,
          .cronExpression = u"*/30 * * * *"_s,
          .tags = {u"ディスク"_s, u"アラート"_s, u"通知"_s},
          .icon = u"notifications_active_rounded"_s}},
        {64,
         {.name = u"Spotlightインデックスの強制再構築"_s,
          .description =
              uR"(ファイル検索（Spotlight/Alfred）の挙動が重くなったり、ヒットしなくなったりした場合のメタデータDB再インデックス。)"_s,
          .category = u"system"_s,
          .command = uR"sh(sudo mdutil -E /)sh"_s,
          .scheduleType = ScheduleType::once,
          .cronExpression = u""_s,
          .tags = {u"macOS"_s, u"Spotlight"_s, u"インデックス"_s},
          .icon = u"manage_search_rounded"_s}},
        {80,
         {.name = u"/etc/hosts ファイルの改ざん監視ハッシュチェック"_s,
          .description =
              uR"(DNSスプーフィングやマルウェアによるルート書き換えを検知するため、現在のhostsファイルのMD5ハッシュコードを厳格に記録・比較します。)"_s,
          .category = u"security"_s,
          .command = uR"sh(md5 /etc/hosts >> ~/hosts_security_checksum.log)sh"_s,
          .scheduleType = ScheduleType::cron,
          .cronExpression = u"0 0 * * *"_s,
          .tags = {u"hosts"_s, u"ハッシュ監査"_s, u"改ざん検知"_s},
          .icon = u"verified_user_rounded"_s}},
        {101,
         {.name = u"インフラ定義コード（Terraform IaC）の再帰的自動フォーマット"_s,
          .description =
              uR"(infraリポジトリ直下の全 `.tf` ファイルに対し、Terraform公式の推奨コードスタイルに沿って自動で一括インデント・整形をかけます。)"_s,
          .category = u"cloud"_s,
          .command = uR"sh(cd ~/Projects/my-infra-code && terraform fmt -recursive)sh"_s,
          .scheduleType = ScheduleType::cron,
          .cronExpression = u"0 22 * * 5"_s,
          .tags = {u"Terraform"_s, u"IaC"_s, u"コードスタイル"_s},
          .icon = u"code_rounded"_s}},
        {103,
         {.name = u"開発中ローカルバックエンドログ内「FATAL/ERROR」パターンの準リアルタイム抽出"_s,
          .description =
              uR"(自分の開発アプリが出力した最新ログから、重大なエラーログ行（ERROR/CRITICAL）の末尾10行を自動抽出してアラート用に切り出します。)"_s,
          .category = u"logs"_s,
          .command =
              uR"sh(grep -Ei "error|fatal|critical" ~/Projects/my-app/logs/development.log | tail -n 10 >> ~/detected_app_errors.log || true)sh"_s,
          .scheduleType = ScheduleType::cron,
          .cronExpression = u"*/10 * * * *"_s,
          .tags = {u"ログ解析"_s, u"エラー検知"_s, u"デバッグ"_s},
          .icon = u"error_outline_rounded"_s}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.position);
        // Row 64 reads index 63. The highest row is 103, so the catalogue must hold at least that
        // many entries for at() to stay in range.
        const TaskRecipe& recipe = catalogue().at(row.position - 1);
        // EXPECT lets the remaining fields be checked after a mismatch, so one run shows every
        // field that differs.
        EXPECT_EQ(recipe.name, row.recipe.name);
        EXPECT_EQ(recipe.description, row.recipe.description);
        EXPECT_EQ(recipe.category, row.recipe.category);
        EXPECT_EQ(recipe.command, row.recipe.command);
        EXPECT_EQ(recipe.scheduleType, row.recipe.scheduleType);
        EXPECT_EQ(recipe.cronExpression, row.recipe.cronExpression);
        EXPECT_EQ(recipe.tags, row.recipe.tags);
        EXPECT_EQ(recipe.icon, row.recipe.icon);
    }
}

// Checks the rules that hold for the whole catalogue, which the exact rows above show only for a
// sample.
TEST(PresetRecipesTest, EveryRecipeHasThreeTagsARoundedIconAndText) {
    QSet<QString> names;
    for (const TaskRecipe& recipe : catalogue()) {
        SCOPED_TRACE(recipe.name.toStdString());
        names.insert(recipe.name);
        EXPECT_FALSE(recipe.description.isEmpty());
        // Trimming first makes a command of nothing but spaces or line breaks count as empty.
        EXPECT_FALSE(recipe.command.trimmed().isEmpty());
        // ASSERT leaves the test function, so the first recipe with a wrong number of tags ends
        // the walk and later recipes are not looked at.
        ASSERT_EQ(recipe.tags.size(), 3);
        for (const QString& tag : recipe.tags)
            EXPECT_FALSE(tag.isEmpty());
        // Accepts lower-case words and digits joined by single underscores and ending in _rounded.
        // So dns_rounded passes, while Dns_rounded, dns__rounded and a bare rounded fail.
        EXPECT_TRUE(recipe.icon.contains(QRegularExpression(u"^[a-z0-9]+(_[a-z0-9]+)*_rounded$"_s)))
            << recipe.icon.toStdString();
    }
    // The set folds equal names together, so two recipes sharing a name would make it smaller than
    // the catalogue.
    EXPECT_EQ(names.size(), catalogue().size());
}

TEST(PresetRecipesTest, CategoriesHoldTheirCounts) {
    // A category met for the first time starts at 0, so the increment in the loop below needs no
    // check for a missing key.
    std::map<QString, int> counts;
    for (const TaskRecipe& recipe : catalogue())
        ++counts[recipe.category];
    // These add up to 127, the size of kListed. Comparing whole maps also fails on a category that
    // is not listed here, and moving a recipe to another category changes two of the numbers.
    const std::map<QString, int> expected = {
        {u"developer"_s, 48},    {u"system"_s, 19},     {u"backup"_s, 14},
        {u"security"_s, 9},      {u"monitoring"_s, 11}, {u"productivity"_s, 9},
        {u"notification"_s, 10}, {u"cloud"_s, 5},       {u"logs"_s, 2},
    };
    EXPECT_EQ(counts, expected);
}

TEST(PresetRecipesTest, NineCommandsUseSudo) {
    // The word boundaries keep longer words such as sudoers from counting.
    EXPECT_EQ(countCommands(QRegularExpression(u"\\bsudo\\b"_s)), 9);
}

// The message and the title are written into the command; the title is an emoji and words.
TEST(PresetRecipesTest, TwelveCommandsShowANotificationThroughAppleScript) {
    // The script may stand in single quotes, or in double quotes with its inner quotes escaped,
    // hence the optional backslashes. The title needs one character from the symbol or emoji
    // ranges, an optional variation selector, a space and then words. In recipe 32 that is the
    // warning sign, its selector, a space and the Japanese text.
    const QRegularExpression notification(
        uR"re(osascript -e ['"]display notification \\?"[^"\\]+\\?" with title \\?"[\x{2600}-\x{27BF}\x{1F300}-\x{1FAFF}]\x{FE0F}? [^"\\]+\\?"['"])re"_s);
    EXPECT_EQ(countCommands(notification), 12);
    // Commands that fit the strict pattern are a subset of those that mention osascript. Equal
    // counts therefore show that no command calls it in some other form.
    EXPECT_EQ(countCommands(QRegularExpression(u"osascript"_s)), 12);
}

TEST(PresetRecipesTest, UsesExactlyTheFiftyOneListedExpressions) {
    QSet<QString> used;
    // Once recipes are left out, as their empty expression would join the set as a 52nd member.
    for (const TaskRecipe& recipe : catalogue())
        if (recipe.scheduleType == ScheduleType::cron)
            used.insert(recipe.cronExpression);
    const QSet<QString> listed(kExpressions.cbegin(), kExpressions.cend());
    // A set drops repeats, so an entry typed twice in place of another would give 50 here and stop
    // the test before the comparison.
    ASSERT_EQ(listed.size(), 51);
    // Equality works both ways: it fails when a recipe uses an unlisted expression and when a
    // listed one is no longer used.
    EXPECT_EQ(used, listed);
}

// Parses the table rather than the catalogue. The test before this one shows that both hold the
// same expressions, so together they cover the cron recipes.
TEST(PresetRecipesTest, EveryExpressionIsAcceptedByTheScheduler) {
    for (const QString& expression : kExpressions) {
        // Catching inside the loop turns a rejected expression into one failure and goes on, so a
        // single run names all that are rejected.
        try {
            const CronSchedule schedule = CronSchedule::parse(expression);
            // The listed expressions have five fields, starting with the minute, so none may be
            // taken for the form with seconds.
            EXPECT_FALSE(schedule.hasSeconds()) << expression.toStdString();
        } catch (const Error& error) {
            ADD_FAILURE() << expression.toStdString() << ": " << error.message().toStdString();
        }
    }
}

// Gathers the folder names that commands use below ~/Projects and compares them with a fixed set,
// so a mistyped folder fails as an unknown name and a sample that is no longer used fails as a
// missing one.
TEST(PresetRecipesTest, ProjectRecipesUseTheSevenSampleFolders) {
    const QSet<QString> samples = {
        u"my-app"_s,          u"my-web-app"_s,    u"my-flutter-app"_s, u"my-supabase-project"_s,
        u"my-yarn-project"_s, u"my-infra-code"_s, u"my-static-site"_s};
    // The capture stops at the first slash or space: both ~/Projects/my-app/logs/development.log
    // and "cd ~/Projects/my-app && npm audit" give my-app.
    const QRegularExpression folder(uR"(~/Projects/([\w.-]+))"_s);
    // Many recipes share a folder, and the set keeps each name once.
    QSet<QString> used;
    for (const TaskRecipe& recipe : catalogue())
        for (const QRegularExpressionMatch& match : folder.globalMatch(recipe.command))
            used.insert(match.captured(1));
    EXPECT_EQ(used, samples);
}

// Bash only parses each command (-n); nothing runs.
TEST(PresetRecipesTest, EveryCommandIsValidBash) {
    for (const TaskRecipe& recipe : catalogue()) {
        QProcess bash;
        // The command is passed as one argument with no shell in between, so bash sees the exact
        // text of the recipe. With -n, an unclosed quote is an error but a missing program or
        // folder is not.
        bash.start(u"bash"_s, {u"-n"_s, u"-c"_s, recipe.command});
        // Waits up to ten seconds for each command, and is also false when bash cannot be started.
        // The exit values below mean nothing until the process has ended, so the test stops here.
        ASSERT_TRUE(bash.waitForFinished(10000));
        // Checked along with the exit code because the code is only valid after a normal exit, not
        // after a crash.
        EXPECT_EQ(bash.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(bash.exitCode(), 0)
            << recipe.name.toStdString() << ": " << bash.readAllStandardError().toStdString();
    }
}

// The result is a list of pairs, so the order is compared as well as the texts. The catalogue has
// nine categories, but cloud and logs have no label and do not appear here.
TEST(RecipeCategoryLabelsTest, ListsTheSevenLabelsInOrder) {
    // The variation selector after the gear and the shield is written as an escape because it
    // cannot be seen in the source, yet it counts in the comparison.
    const QList<QPair<QString, QString>> expected = {
        {u"developer"_s, u"💻 開発"_s},
        {u"system"_s, u"⚙\uFE0F システム"_s},
        {u"backup"_s, u"📦 バックアップ"_s},
        {u"security"_s, u"🛡\uFE0F セキュリティ"_s},
        {u"monitoring"_s, u"📊 リソース監視"_s},
        {u"productivity"_s, u"⚡ 業務自動化"_s},
        {u"notification"_s, u"🔔 リマインダー"_s},
    };
    EXPECT_EQ(recipeCategoryLabels(), expected);
}

TEST(RecipeCategoryLabelsTest, LabelsOnlyTheListedKeys) {
    // No value means the key has no label. The cases cover two categories that occur in the
    // catalogue but are unlabelled, a key that differs only in its capital letter, and a null
    // string.
    const std::pair<QString, std::optional<QString>> cases[] = {
        {u"developer"_s, u"💻 開発"_s},
        {u"security"_s, u"🛡\uFE0F セキュリティ"_s},
        {u"notification"_s, u"🔔 リマインダー"_s},
        {u"cloud"_s, std::nullopt},
        {u"logs"_s, std::nullopt},
        {u"Developer"_s, std::nullopt},
        {QString(), std::nullopt},
    };
    for (const auto& [key, label] : cases)
        EXPECT_EQ(recipeCategoryLabel(key), label) << key.toStdString();
}

} // namespace
} // namespace orvale

// Runs one recipe through pairs of chosen categories and search text. Both filters have to accept
// it: the last case has no search text and is still hidden, because its only category is another
// one.
TEST(RecipeFilterTest, FiltersByCategoryAndLoweredSubstringOfNameDescriptionOrCommand) {
    using orvale::recipeMatches;
    using orvale::TaskRecipe;
    TaskRecipe recipe;
    // The capital D here and the small d in the command let the DOCKER case show that letter case
    // is ignored.
    recipe.name = u"Docker掃除"_s;
    recipe.description = u"古いイメージを削除します。"_s;
    recipe.category = u"developer"_s;
    // Starts with docker and has no space before it, so the search with a leading space finds
    // nothing here.
    recipe.command = u"docker system prune -f"_s;
    // Cleanup occurs in no other field, so the case that searches for it can only be false if tags
    // are left out of the search.
    recipe.tags = {u"Cleanup"_s, u"a"_s, u"b"_s};
    const struct {
        // An empty set sets no limit. With several categories one match is enough: developer and
        // cloud together still show this developer recipe.
        QSet<QString> categories;
        QString search;
        bool shown;
    } cases[] = {
        {{}, {}, true},
        {{}, u"DOCKER"_s, true},
        {{}, u" docker"_s, false},      // not trimmed: only "system prune" has a space before a word here
        {{}, u"system prune"_s, true},   // not split into words either
        {{}, u"イメージ"_s, true},
        {{}, u"cleanup"_s, false},       // tags are not searched
        {{}, u"開発"_s, false},          // nor category labels
        {{u"developer"_s, u"cloud"_s}, u"prune"_s, true},
        {{u"cloud"_s}, {}, false},
    };
    // A failure prints the search text, which is blank for the two cases without one; the shown
    // values tell those apart, as one expects true and the other false.
    for (const auto& c : cases)
        EXPECT_EQ(recipeMatches(recipe, c.categories, c.search), c.shown) << c.search.toStdString();
}
