#pragma once

#include "agente/lojas/erro_loja.h"
#include "agente/lojas/faixa_play.h"
#include "dados/projeto_local.h"
#include "maquina/processo_vivo.h"

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Turns a local project into what the web host and the stores take, and hands it over: the
// builds, the newest built bundle and archive, the Android package name, the Android signing
// file and the Google Play and App Store uploads. Every failure it reports is an ErroLoja.
// It keeps nothing between calls but the list of signing files this run wrote, so that only
// those are ever deleted.
//
// Builds and the App Store upload run through Maquina::rodar, so the machine screen shows
// them; their programs are found with Ambiente::caminhoDe. No time limit is set on them: the
// person stops a build from the process list, and it then fails like any other. Stored
// credentials reach the tools only through owner-only files, never a command line, a detail
// or a log; the Play upload signs in over HTTPS and keeps its token in memory.
class Lojas {
public:
    // Short fixed texts for the panel's send button.
    using Progresso = std::function<void(const QString&)>;

    // `npm run build` in the project folder, awaited: "<pasta>/dist" when it is there
    // afterwards, else none. "sem_ferramenta" "npm"; "build_falhou" with the last 8 lines.
    static QCoro::Task<std::optional<QString>> compilarWeb(ProjetoLocal projeto);
    // The release App Bundle build (flutter, else the Gradle wrapper of android/ or, without
    // android/, of the project root), returned as soon as it has started.
    // "sem_ferramenta" "flutter" or "gradlew".
    static QCoro::Task<ProcessoVivoPtr> compilarAab(ProjetoLocal projeto);
    // `flutter build ipa --release` of a Flutter project, returned as soon as it has started;
    // "sem_ferramenta" "flutter" for any other project or without flutter.
    static QCoro::Task<ProcessoVivoPtr> compilarIpa(ProjetoLocal projeto);

    // The newest built bundle (.aab) or archive (.ipa) in the folders the builds leave them,
    // or none. Synchronous: screens call them while drawing.
    static std::optional<QString> acharAab(const ProjetoLocal& projeto);
    static std::optional<QString> acharIpa(const ProjetoLocal& projeto);
    // The applicationId of android/app/build.gradle.kts, else of android/app/build.gradle.
    static std::optional<QString> pacoteAndroid(const ProjetoLocal& projeto);

    // Writes android/key.properties for a release build: the keystore password from the vault
    // ("keystore_senha"; missing: "sem_credencial" "keystore"), the alias and the keystore
    // path, escaped as java.util.Properties reads them, owner-only from the start. A signing
    // file of the person's own is first moved to "key.properties.tolvendo-antes"; when that
    // name is already taken it holds the person's file from an interrupted build, and the
    // file at the path is ours.
    static QCoro::Task<> escreverAssinatura(ProjetoLocal projeto, QString alias, QString keystore);
    // Deletes the signing file this run wrote, unless it changed since, and puts the person's
    // own file back. A file this run did not write is left as it is.
    static QCoro::Task<> apagarAssinatura(ProjetoLocal projeto);

    // Uploads a bundle to Google Play as a draft release of `faixa`, awaited; the versionCode
    // Play gave it. Before any network use: the service account ("play_service_account";
    // missing: "sem_credencial" "play"), then the bundle file ("sem_aab"). An unusable account
    // or a refused token: "sem_credencial" with a fixed short reason, never text of the key.
    // Then an edit is opened, the bundle streamed from disk into it, put on the track and
    // the edit committed, with `progresso` told before each step. A Play error answer: 403
    // "sem_permissao_no_app", 404 "app_nao_existe", any other "envio_falhou", with its
    // message; a request that moves no byte for five minutes: "envio_falhou".
    static QCoro::Task<qint64> enviarParaPlay(Progresso progresso, QString aab, FaixaPlay faixa,
                                              QString pacote);

    // Uploads an archive with `xcrun altool`, awaited. The key ("asc_chave_p8") is written as
    // ~/.appstoreconnect/private_keys/AuthKey_<keyId>.p8 for the upload only and deleted
    // afterwards, whatever the outcome; a key file already there is used when it holds the
    // same key and never touched. "sem_credencial" "asc" (no key, a Key ID that is not 1 to
    // 32 letters and digits, an Issuer ID that could read as an option, another key in the
    // file); "envio_falhou" with the last 6 lines.
    static QCoro::Task<> enviarParaAppStore(Progresso progresso, QString ipa, QString keyId,
                                            QString issuerId);
};
