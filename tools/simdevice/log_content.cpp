/*
 * Makes the text of log messages and stack trace lines out of hash values. It keeps no state
 * between calls, so the same arguments append the same bytes to out. mixedMessageKind turns a
 * number into a kind, and appendMessage picks the word list and the share of ASCII words for that
 * kind, then leaves the writing to appendWords or, for long messages, to appendLong. Each further
 * choice inside a message comes from running the hash through splitMix again.
 */
#include "log_content.h"

#include <array>
#include <cstdio>

namespace driftwell::simdevice {

namespace {

// The SplitMix64 step: neighbouring inputs give unrelated results, so consecutive hashes do not
// produce similar lines. The sums and products are meant to wrap, which unsigned types define.
std::uint64_t splitMix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Words of a busy device's log; the ones the benchmarks filter for come up often enough.
constexpr const char* kAsciiWords[] = {
    "activity", "started", "timeout", "window",      "focus",      "frame",     "request",
    "complete", "binder",  "failed",  "retrying",    "connection", "surface",   "buffer",
    "queue",    "display", "package", "service",     "bound",      "uid=10211", "pid=4321",
    "0x7f3a9c", "ms",      "ok",      "transaction", "Activity",   "state",     "null"};

// Words are chosen by index modulo the list's length, so adding or removing an entry changes the
// text that a given hash produces. Punctuation marks are entries of their own and turn up between
// words.
constexpr const char* kCjkWords[] = {
    // Chinese
    "用户登录成功", "网络连接超时", "正在加载数据", "缓存已清除", "请求失败", "重试中",
    "后台服务已启动", "消息发送成功", "图片解码完成", "支付结果回调",
    // Japanese
    "接続に失敗しました", "データを読み込み中", "アクティビティ開始", "タイムアウト",
    "キャッシュを削除", "通知を受信しました", "ログイン完了",
    // Korean
    "네트워크 연결 실패", "데이터 동기화 완료", "사용자 인증 성공", "요청 시간 초과",
    "화면이 갱신되었습니다", "메시지 수신", "、", "。", "（", "）", "：", "「完了」"};

// Several entries are one symbol made of more than one code point, such as the family, the flag
// and the hand with a skin tone.
constexpr const char* kEmoji[] = {"🚀",      "✨",        "🔥", "👍",      "😂",
                                  "❤️", "🎉",        "✅", "⚠️", "👨‍👩‍👧",
                                  "🇯🇵",     "👋🏽", "📷", "💬",      "🙏"};

constexpr const char* kAccentedWords[] = {
    // French, German, Spanish, Polish, Czech, Turkish
    "état", "prêt", "déjà", "café", "reçu", "Grüße", "München", "Einträge", "größer", "ñandú",
    "acción", "Łódź", "zażółć", "gęślą", "jaźń", "Příliš", "žluťoučký", "İstanbul", "ışık",
    // Cyrillic
    "Ошибка", "сети", "повтор", "через", "подключение", "Загрузка", "завершена", "Пользователь",
    // Greek (capital sigma ends some words)
    "Σφάλμα", "σύνδεσης", "ΟΔΟΣ", "Ενημέρωση", "ολοκληρώθηκε", "χρήστης"};

constexpr const char* kRightToLeftWords[] = {
    // Arabic
    "خطأ", "في", "الاتصال", "بالخادم", "تم", "تحميل", "البيانات", "المستخدم", "إعادة المحاولة",
    // Hebrew
    "שגיאה", "בחיבור", "לשרת", "הנתונים", "נטענו", "משתמש"};

constexpr const char* kJsonKeys[] = {"id",    "name",      "title",   "status",  "items",
                                     "value", "timestamp", "payload", "message", "user"};

// Advances h in the caller, so that the next pick draws a new number.
template <std::size_t N> const char* pick(const char* const (&words)[N], std::uint64_t& h) {
    h = splitMix(h);
    return words[h % N];
}

// Adds whole words until target bytes are reached, so the text may run past it: for a target of
// 10, "timeout " (8 bytes) is followed by "ms ", and without the last space 10 bytes remain. The
// target counts bytes, and a Chinese or Korean character takes three in UTF-8. It must be above 0,
// as the space removed at the end is one the loop wrote.
void appendWords(const char* const* words, std::size_t count, int asciiPercent, std::uint64_t h,
                 std::size_t target, std::string& out) {
    const std::size_t start = out.size();
    while (out.size() - start < target) {
        h = splitMix(h);
        const bool ascii = static_cast<int>(h % 100) < asciiPercent;
        // A fresh number for the word; reusing the one that chose the list would tie the word to
        // that choice.
        h = splitMix(h);
        out += ascii ? kAsciiWords[h % std::size(kAsciiWords)] : words[h % count];
        out.push_back(' ');
    }
    out.pop_back();
}

void appendLong(std::uint64_t h, std::string& out) {
    h = splitMix(h);
    // Between 2048 and 4095 bytes.
    const std::size_t target = 2048 + h % 2048;
    h = splitMix(h);
    const bool cjk = h % 3 == 0;
    const std::size_t start = out.size();
    out += "response body={\"data\":[";
    int item = 0;
    // Stops about 40 bytes early to leave room for the closing text, which takes 16; a long last
    // item can still carry the message past target.
    while (out.size() - start + 40 < target) {
        if (item++ > 0) {
            out.push_back(',');
        }
        out += "{\"";
        out += pick(kJsonKeys, h);
        out += "\":";
        h = splitMix(h);
        char number[24];
        std::snprintf(number, sizeof number, "%u", static_cast<unsigned>(h % 100000));
        out += number;
        out += ",\"";
        out += pick(kJsonKeys, h);
        out += "\":\"";
        // The words go in unescaped, so an entry with a quote or a backslash in either list would
        // break the JSON. An item looks like {"id":123,"name":"timeout"}.
        out += cjk ? pick(kCjkWords, h) : pick(kAsciiWords, h);
        out += "\"}";
    }
    out += "],\"status\":\"ok\"}";
}

} // namespace

std::optional<LogContent> logContentFromName(std::string_view name) {
    if (name == "ascii") {
        return LogContent::Ascii;
    }
    if (name == "default") {
        return LogContent::Default;
    }
    if (name == "mixed") {
        return LogContent::Mixed;
    }
    return std::nullopt;
}

// The limits are running totals in thousandths: 30% Cjk, 5% Emoji, 10% Accented, 2% RightToLeft,
// 1% Long and the remaining 52% Ascii. 1460 gives roll 460 and so RightToLeft. Moving one limit
// also changes the share of the kind after it.
MessageKind mixedMessageKind(std::uint64_t uniform) {
    const auto roll = static_cast<unsigned>(uniform % 1000);
    if (roll < 300) {
        return MessageKind::Cjk;
    }
    if (roll < 350) {
        return MessageKind::Emoji;
    }
    if (roll < 450) {
        return MessageKind::Accented;
    }
    if (roll < 470) {
        return MessageKind::RightToLeft;
    }
    if (roll < 480) {
        return MessageKind::Long;
    }
    return MessageKind::Ascii;
}

// The number after each list's size is the percentage of words taken from kAsciiWords instead.
// Long ignores targetBytes and sets its own length.
void appendMessage(MessageKind kind, std::uint64_t hash, std::size_t targetBytes,
                   std::string& out) {
    switch (kind) {
    case MessageKind::Ascii:
        appendWords(kAsciiWords, std::size(kAsciiWords), 100, hash, targetBytes, out);
        return;
    case MessageKind::Cjk:
        appendWords(kCjkWords, std::size(kCjkWords), 30, hash, targetBytes, out);
        return;
    case MessageKind::Emoji:
        appendWords(kEmoji, std::size(kEmoji), 65, hash, targetBytes, out);
        return;
    case MessageKind::Accented:
        appendWords(kAccentedWords, std::size(kAccentedWords), 40, hash, targetBytes, out);
        return;
    case MessageKind::RightToLeft:
        appendWords(kRightToLeftWords, std::size(kRightToLeftWords), 25, hash, targetBytes, out);
        return;
    case MessageKind::Long:
        appendLong(hash, out);
        return;
    }
}

void appendStackTraceLine(std::uint64_t index, std::uint64_t hash, std::string& out) {
    // These are format strings for a single unsigned argument. The entry without %u is fine, as
    // snprintf ignores an extra argument, but a second placeholder would read one that is not
    // passed.
    static constexpr const char* kFrames[] = {
        "com.example.app.sync.SyncWorker.doWork(SyncWorker.kt:%u)",
        "com.example.app.net.HttpClient.execute(HttpClient.java:%u)",
        "okhttp3.internal.connection.RealCall.getResponseWithInterceptorChain(RealCall.kt:%u)",
        "okhttp3.internal.http.RetryAndFollowUpInterceptor.intercept(RetryAndFollowUpInterceptor."
        "kt:%u)",
        "android.os.Handler.dispatchMessage(Handler.java:%u)",
        "android.os.Looper.loopOnce(Looper.java:%u)",
        "android.app.ActivityThread.main(ActivityThread.java:%u)",
        "java.lang.reflect.Method.invoke(Native Method)",
        "com.android.internal.os.ZygoteInit.main(ZygoteInit.java:%u)",
        "kotlinx.coroutines.DispatchedTask.run(DispatchedTask.kt:%u)"};
    const auto line = static_cast<unsigned>(20 + splitMix(hash) % 900);
    char text[160];
    if (index == 0) {
        out += "FATAL EXCEPTION: main";
        return;
    }
    if (index == 1) {
        out += "Process: com.example.app, PID: 4321";
        return;
    }
    if (index == 2) {
        out += "java.lang.IllegalStateException: request timeout after 30000 ms";
        return;
    }
    if (index == 24) {
        out += "Caused by: java.net.SocketTimeoutException: timeout";
        return;
    }
    // Tested after the fixed lines and before the frames, so the trace closes with a count from 12
    // to 31.
    if (index + 1 == kStackTraceLines) {
        std::snprintf(text, sizeof text, "\t... %u more", 12 + line % 20);
        out += text;
        return;
    }
    out += "\tat ";
    // Stepping by 7 through ten frames visits each one before any repeats, as long as hash % 3
    // stays the same; a list whose length is a multiple of 7 would lose that. Index 3 with hash %
    // 3 of 1 gives 22 % 10, entry 2.
    std::snprintf(text, sizeof text, kFrames[(index * 7 + hash % 3) % std::size(kFrames)], line);
    out += text;
}

} // namespace driftwell::simdevice
