/*
 * Holds the expected user-visible strings and layout rules per language as compile-time data that
 * tests compare with the real string tables and rule functions. One list of resource ids fixes
 * both the number and the position of the strings in each entry, so a lookup by id becomes a
 * search in that list followed by an index into the entry. A caller first turns a LANGID into an
 * entry, checks that pointer for null, then reads fields or asks for a string by id. Everything is
 * constant with static storage, so returned pointers stay valid and nobody frees them.
 */
#pragma once
#include <windows.h>

#include <algorithm>
#include <array>
#include <iterator>

// What the user sees in each of the nine languages the updater carries: the
// texts as its string tables hold them, the rules of the language, and text
// 146 as it reads with 2.0.0.6 installed and 2.1.0.0 offered, the versions
// put in by hand in the order the language reads them (English, Spanish and
// Italian name the new version first).
struct LanguageTexts {
    // The position here is the index into texts, so inserting or moving an id means doing the same
    // in each entry of the table. The ids are not contiguous: 151 is skipped, which puts 152 at
    // index 15, so subtracting 136 from an id would not work.
    static constexpr UINT kIds[] = {136, 137, 138, 139, 140, 141, 142, 143, 144,
                                    145, 146, 147, 148, 149, 150, 152, 153};
    // Derived from kIds so that the array bound follows the list. An entry with too many strings
    // fails to compile, but one with too few compiles and leaves null pointers at the end.
    static constexpr size_t kTextCount = std::size(kIds);
    // Used for both 136 and 149 in each language, so a change here alters two expected strings per
    // entry.
    static constexpr const wchar_t* kUpdateTitle = L"Veltrana Orvane Update";
    static constexpr const wchar_t* kOrvaneTitle = L"Veltrana® Orvane";
    static constexpr const wchar_t* kArial = L"Arial";
    static constexpr const wchar_t* kJhengHei = L"Microsoft JhengHei";

    const char* tag;
    // Full LANGID, sublanguage included, and unique in the table. The tests reduce it with
    // PRIMARYLANGID before asking for the rules: 0x0404 and 0x0804 both give 0x04, so the two
    // Chinese entries must agree on face, pointSize and newFirst.
    LANGID id;
    const wchar_t* face;
    float pointSize;
    // The patterns hold two plain %s with nothing to tell them apart, so the order has to come
    // from this flag: true puts the new version into the first %s, false the installed one.
    bool newFirst;
    std::array<const wchar_t*, kTextCount> texts;  // in the order of kIds
    // Spelled out instead of built from the pattern, so it checks the filling independently.
    // Change it together with the string for 146.
    const wchar_t* question;                       // 146 with installed 2.0.0.6 and new 2.1.0.0

    // textId must be in kIds. For 146 the search stops at index 10, giving the pattern with the
    // two %s; an unlisted id would give index kTextCount, one past the last string.
    const wchar_t* Text(UINT textId) const {
        return texts[static_cast<size_t>(std::find(std::begin(kIds), std::end(kIds), textId) - std::begin(kIds))];
    }
    // The carried language of that id; nullptr for any other.
    static const LanguageTexts* Find(LANGID language);
};

// Entries are filled by position, so their values must follow the field order of the struct. The
// table stands after the struct because its elements need the complete type.
inline constexpr LanguageTexts kLanguageTexts[] = {
    {"zh-TW",
     0x0404,
     LanguageTexts::kJhengHei,
     8,
     false,
     {LanguageTexts::kUpdateTitle, L"正在檢查更新...", L"取消", L"確定", L"目前沒有更新。", L"正在下載更新...",
      L"安裝準備就緒", L"立即安裝", L"立即更新", L"現在已提供新版的 Veltrana Orvane！",
      L"立即更新您的 Veltrana Orvane %s 到 %s 嗎？", L"您想要結束 Veltrana Orvane Update 嗎？", L"是",
      LanguageTexts::kUpdateTitle, LanguageTexts::kOrvaneTitle, L"更新失敗。", L"重試"},
     L"立即更新您的 Veltrana Orvane 2.0.0.6 到 2.1.0.0 嗎？"},
    {"de-DE",
     0x0407,
     LanguageTexts::kArial,
     8,
     false,
     {LanguageTexts::kUpdateTitle, L"Nach Updates suchen...", L"Abbrechen", L"OK",
      L"Derzeit sind keine Updates verfügbar.", L"Updates werden heruntergeladen...", L"Installationsbereit",
      L"Jetzt installieren", L"Jetzt aktualisieren", L"Eine neue Version von Veltrana Orvane ist jetzt verfügbar!",
      L"Wollen Sie jetzt Ihren Veltrana Orvane von %s zu %s updaten?", L"Möchten Sie Veltrana Orvane Update beenden?",
      L"Ja", LanguageTexts::kUpdateTitle, LanguageTexts::kOrvaneTitle, L"Fehler bei Aktualisierung.", L"Wiederholen"},
     L"Wollen Sie jetzt Ihren Veltrana Orvane von 2.0.0.6 zu 2.1.0.0 updaten?"},
    {"en-US",
     0x0409,
     LanguageTexts::kArial,
     8,
     true,
     {LanguageTexts::kUpdateTitle, L"Checking for updates...", L"Cancel", L"OK",
      L"There are no updates available at this time.", L"Downloading updates...", L"Ready to install", L"Install Now",
      L"Update Now", L"A new version of Veltrana Orvane is available!",
      L"Update your Veltrana Orvane to %s from %s now?", L"Do you want to exit Veltrana Orvane Update?", L"Yes",
      LanguageTexts::kUpdateTitle, LanguageTexts::kOrvaneTitle, L"Update failed.", L"Retry"},
     L"Update your Veltrana Orvane to 2.1.0.0 from 2.0.0.6 now?"},
    {"fr-FR",
     0x040C,
     LanguageTexts::kArial,
     7,
     false,
     {LanguageTexts::kUpdateTitle, L"Recherche de mises à jour...", L"Annuler", L"OK",
      L"Aucune mise à jour n'est actuellement disponible.", L"Téléchargement de mises à jour...",
      L"Prêt pour l'installation", L"Installer maintenant", L"Mettre à jour maintenant",
      L"Une nouvelle version de Veltrana Orvane est désormais disponible!",
      L"Mettre à jour votre Veltrana Orvane de %s à %s maintenant ?", L"Voulez-vous quitter Veltrana Orvane Update ?",
      L"Oui", LanguageTexts::kUpdateTitle, LanguageTexts::kOrvaneTitle, L"Échec de la mise à jour.", L"Réessayer"},
     L"Mettre à jour votre Veltrana Orvane de 2.0.0.6 à 2.1.0.0 maintenant ?"},
    {"it-IT",
     0x0410,
     LanguageTexts::kArial,
     8,
     true,
     {LanguageTexts::kUpdateTitle, L"Ricerca di aggiornamenti in corso...", L"Annulla", L"OK",
      L"Nessun aggiornamento attualmente disponibile.", L"Download aggiornamenti...", L"Pronto per l'installazione",
      L"Installa", L"Aggiorna ora", L"È disponibile una nuova versione di Veltrana Orvane!",
      L"Aggiorna ora il tuo Veltrana Orvane a %s da %s?", L"Vuoi uscire da Veltrana Orvane Update?", L"Sì",
      LanguageTexts::kUpdateTitle, LanguageTexts::kOrvaneTitle, L"Aggiornamento non riuscito.", L"Riprova"},
     L"Aggiorna ora il tuo Veltrana Orvane a 2.1.0.0 da 2.0.0.6?"},
    {"ja-JP",
     0x0411,
     LanguageTexts::kArial,
     8,
     false,
     {LanguageTexts::kUpdateTitle, L"更新プログラムを確認しています...", L"キャンセル", L"OK",
      L"現在、利用可能な更新プログラムはありません。", L"更新プログラムをダウンロードしています...",
      L"インストールの準備完了", L"今すぐインストール", L"今すぐ更新",
      L"新しいバージョンのVeltrana Orvaneを使用できます！", L"今すぐ %s から %s に Veltrana Orvane を更新しますか？",
      L"Veltrana Orvane Update を終了しますか？", L"はい", LanguageTexts::kUpdateTitle, LanguageTexts::kOrvaneTitle,
      L"更新に失敗しました。", L"再試行"},
     L"今すぐ 2.0.0.6 から 2.1.0.0 に Veltrana Orvane を更新しますか？"},
    {"ko-KR",
     0x0412,
     LanguageTexts::kArial,
     8,
     false,
     {LanguageTexts::kUpdateTitle, L"업데이트 확인 중...", L"취소", L"확인", L"현재 사용 가능한 업데이트가 없습니다.",
      L"업데이트 다운로드 중...", L"설치 준비 완료", L"지금 설치", L"지금 업데이트",
      L"Veltrana Orvane의 최신 버전을 사용할 수 있습니다!", L"Veltrana Orvane를 %s에서 %s로 지금 업데이트하시겠습니까?",
      L"Veltrana Orvane Update를 종료하시겠습니까?", L"예", LanguageTexts::kUpdateTitle, LanguageTexts::kOrvaneTitle,
      L"업데이트 실패.", L"다시 시도"},
     L"Veltrana Orvane를 2.0.0.6에서 2.1.0.0로 지금 업데이트하시겠습니까?"},
    {"zh-CN",
     0x0804,
     LanguageTexts::kJhengHei,
     8,
     false,
     {LanguageTexts::kUpdateTitle, L"正在检查更新...", L"取消", L"确定", L"这次没有可用更新。", L"正在下载更新...",
      L"准备安装", L"立即安装", L"立即更新", L"现在有 Veltrana Orvane 的新版本可用！",
      L"现在把您的 Veltrana Orvane 从 %s 升级到 %s吗？", L"您想退出 Veltrana Orvane Update 吗？", L"是",
      LanguageTexts::kUpdateTitle, LanguageTexts::kOrvaneTitle, L"更新失败", L"重试"},
     L"现在把您的 Veltrana Orvane 从 2.0.0.6 升级到 2.1.0.0吗？"},
    {"es-ES",
     0x0C0A,
     LanguageTexts::kArial,
     7,
     true,
     {LanguageTexts::kUpdateTitle, L"Buscando actualizaciones...", L"Cancelar", L"Aceptar",
      L"No hay actualizaciones disponibles actualmente.", L"Descargando actualizaciones...", L"Listo para instalar",
      L"Instalar ahora", L"Actualizar ahora", L"¡Existe una nueva versión de Veltrana Orvane disponible!",
      L"¿Actualizar su Veltrana Orvane a %s desde %s ahora?", L"¿Quiere salir de Veltrana Orvane Update?", L"Sí",
      LanguageTexts::kUpdateTitle, LanguageTexts::kOrvaneTitle, L"Error de actualización.", L"Reintentar"},
     L"¿Actualizar su Veltrana Orvane a 2.1.0.0 desde 2.0.0.6 ahora?"},
};

// Defined down here because the loop needs the table.
inline const LanguageTexts* LanguageTexts::Find(LANGID language) {
    // Compares the whole LANGID, with no step to a parent language: 0x040C finds the French entry,
    // 0x0C0C finds nothing.
    for (const LanguageTexts& texts : kLanguageTexts)
        if (texts.id == language) return &texts;
    // No fallback to English here; the caller has to handle null.
    return nullptr;
}
