#pragma once

#include "atualizacao/manifesto.h"
#include "atualizacao/versao.h"
#include "base/arquivo_zip.h"
#include "base/erro.h"
#include "nucleo/pacote.h"

#include <QCoroTask>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;

// Where the updater stands, in this order: idle, a manual check runs, a manual check found
// nothing newer, a newer version is offered, the download runs, the verified application
// waits to be installed, the install has begun, the last operation failed.
enum class FaseAtualizacao {
    parado,
    conferindo,
    atualizado,
    disponivel,
    baixando,
    pronto,
    instalando,
    erro
};

QString nomeDaFase(FaseAtualizacao fase);

// Every expected failure of the updater. The code is the key of the message shown and the
// code sent with the failure event; the detail goes to the diagnostic log only.
class FalhaAtualizacao : public Erro {
public:
    using Erro::Erro;
    QString tipo() const override { return QStringLiteral("atualizacao"); }
    // "FalhaAtualizacao(<codigo>: <detalhe>)", without ": <detalhe>" when there is none.
    QString texto() const;
};

// What a check gets from its source: the manifest in force (none when there is none) and
// whether the remote configuration could be fetched.
struct ManifestoDaFonte {
    std::optional<Manifesto> manifesto;
    bool ok = false;
};

// The self-updater: knows which version runs, checks the update manifest at start-up and
// then periodically, and offers what is newer. Views follow `mudou`. The application's one
// instance is eu(); tests make their own. No operation throws: failures become the phase erro.
class Atualizador : public QObject {
    Q_OBJECT
public:
    using Fonte = std::function<QCoro::Task<ManifestoDaFonte>()>;

    explicit Atualizador(QObject* pai = nullptr);
    ~Atualizador() override;
    static Atualizador& eu();

    // ---- Set by whoever makes the updater.
    // Where a check gets the manifest: the service's remote configuration by default.
    Fonte fonte;
    // Selects the offer taken: the system this build runs on.
    SistemaDoApp sistema;
    // What the running program says of itself; iniciar reads the running version from it.
    InfoDoPacote pacote = InfoDoPacote::daBuild();
    // The running version (no check runs while it is none), identifier and signing team;
    // iniciar fills only those that are none.
    std::optional<Versao> versaoAtual;
    std::optional<QString> bundleId;
    std::optional<QString> teamId;
    // The exit hook set by start-up, awaited by the install.
    std::function<QCoro::Task<>()> sairDoApp;
    // The period of the automatic check, counted from the end of the first one.
    std::chrono::milliseconds periodo{std::chrono::hours(6)};
    // Hands an address to the desktop's browser; false when it refused.
    std::function<bool(const QUrl&)> abrirEndereco;
    // The public key (Base64 of 32 Ed25519 bytes) a package's signature must verify with;
    // empty refuses every package.
    QString chavePublica;
    // The download's limits: the wait for the answer's head, and for each next chunk of its
    // body. And the caps of unpacking the package.
    std::chrono::milliseconds limiteDaResposta{std::chrono::seconds(30)};
    std::chrono::milliseconds limiteEntreBlocos{std::chrono::seconds(60)};
    LimitesDoZip limitesDoPacote;
    // The running program's path (empty: this process's own), where the running application
    // folder is looked for.
    QString programa;
    // The install: the polls of 0.2 s the swap script waits for the process whose id it is
    // given (none: this process) to end, and how long the staged copy may take.
    int tentativasDaTroca = 600;
    std::optional<qint64> pidNaTroca;
    std::chrono::milliseconds limiteDaCopia{std::chrono::minutes(10)};

    // The updater's own HTTP client, for every download request.
    QNetworkAccessManager* cliente() const { return m_cliente; }
    // The updates folder "atualizacoes" in the support folder; computed on first use.
    QString pasta();
    bool iniciado() const { return m_iniciado; }

    // ---- Operations.
    // Once per run: reads the running version, runs a first automatic check, then starts the
    // periodic one.
    QCoro::Task<> iniciar();
    // Checks the manifest. A manual check shows conferindo while it runs and its failure;
    // an automatic one fails silently.
    QCoro::Task<> conferir(bool manual = false);
    // Downloads the offer; an offer that cannot be downloaded opens the download page.
    QCoro::Task<> baixar();
    // Asks the running download to stop.
    void cancelar();
    // Dismisses the current offer (exactly its version and build).
    void dispensar();
    bool dispensada() const;
    // Opens paginaDeDownload() in the browser; only http and https addresses are opened.
    QCoro::Task<> abrirPaginaDeDownload();
    // The offer's page, else the service's "/baixar/".
    QUrl paginaDeDownload() const;
    // The running version as the person sees it, "—" while none is known.
    QString versaoNaTela() const;
    // Replaces the installed application with the verified one through a detached swap
    // script, then quits through sairDoApp. Needs an offer and a verified application.
    QCoro::Task<> instalar();
    // The failure code that forbids replacing the application folder `destino`, none when it
    // can be replaced.
    std::optional<QString> motivoParaNaoTrocar(const QString& destino) const;
    // The last failure comes from where this program runs (outside an install folder, in a
    // temporary or a mounted folder): no retry in this run gets past it, a download only
    // leads back to the same refusal.
    bool falhaDoLugar() const;
    // The folder an install would replace: the install folder the running program was started
    // from, else the running program's own folder.
    QString pastaDoApp() const;

    // ---- State for the views.
    FaseAtualizacao fase() const { return m_fase; }
    // The newer offer found by the last successful check, with its notes and flag.
    const std::optional<Oferta>& oferta() const { return m_oferta; }
    const std::optional<QString>& notas() const { return m_notas; }
    bool obrigatoria() const { return m_obrigatoria; }
    // Download progress 0..1; none when the total size is not known.
    std::optional<double> progresso() const { return m_progresso; }
    // The failure code of the phase erro.
    const std::optional<QString>& codigo() const { return m_codigo; }

signals:
    void mudou();

private:
    // Tests put the updater into the phases of a running download or install.
    friend class AtualizadorPorDentro;

    void _falhar(const QString& codigo, const QString& detalhe = {});
    QCoro::Task<QString> _baixarPacote(Oferta oferta);
    // An answer whose head has arrived; aborted and deleted later when dropped. Watched, not
    // owned: the client deletes its answers with itself, and a frame unwinding after that
    // must not touch one.
    class Resposta {
    public:
        explicit Resposta(QNetworkReply* r = nullptr) : m_r(r) {}
        Resposta(Resposta&& outra) noexcept : m_r(std::exchange(outra.m_r, nullptr)) {}
        Resposta& operator=(Resposta&& outra) noexcept;
        Resposta(const Resposta&) = delete;
        Resposta& operator=(const Resposta&) = delete;
        ~Resposta() { soltar(); }
        QNetworkReply* get() const { return m_r.data(); }
        QNetworkReply* operator->() const { return m_r.data(); }
        void soltar();

    private:
        QPointer<QNetworkReply> m_r;
    };
    QCoro::Task<Resposta> _abrir(QUrl endereco, std::optional<QUrl> origem = std::nullopt,
                                 int salto = 0);
    static bool _enderecoAceito(const QUrl& endereco);
    static std::optional<QString> _sha256De(const QString& arquivo);
    QString _extrair(const QString& pacote, const Oferta& oferta);
    void _verificar(const QString& app, const Oferta& oferta);
    static std::optional<QString> _plist(const QString& app, const QString& chave);
    struct Assinatura {
        std::optional<QString> time;
        bool valida = false;
        QString recusa;
    };
    Assinatura _assinatura(const QString& app) const;
    static std::optional<QString> _timeDaAssinatura(const QString& app);
    std::optional<QString> _bundleDoApp() const;
    QCoro::Task<> _instalarNoLinux(QString app, Oferta oferta);
    // Deletes the folder with everything in it when it exists, ignoring every error.
    static void _apagar(const QString& pasta);

    QNetworkAccessManager* m_cliente;
    QTimer m_periodico;
    std::optional<QString> m_pasta;
    bool m_iniciado = false;
    bool m_cancelado = false;
    FaseAtualizacao m_fase = FaseAtualizacao::parado;
    std::optional<Oferta> m_oferta;
    std::optional<QString> m_notas;
    bool m_obrigatoria = false;
    std::optional<double> m_progresso;
    std::optional<QString> m_codigo;
    // The extracted, verified new application: what the install takes.
    std::optional<QString> m_appPronto;
    // The detached swap script's process, once started.
    qint64 m_pidDoScript = 0;
};
