#pragma once

#include "dados/projeto_local.h"
#include "maquina/processo_vivo.h"

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <optional>

// The development server of one project, so that the person can open the app while it is
// being built. Its local address is found in the server's output and announced in the
// preview address file, which the agent's preview tool reads; that file exists only while
// the server runs and its address is known. Made by the project screen for the project it
// shows; destroying it stops the server.
class Previa : public QObject {
    Q_OBJECT
public:
    explicit Previa(ProjetoLocalPtr projeto, QObject* pai = nullptr);
    ~Previa() override;

    ProjetoLocalPtr projeto() const { return m_projeto; }
    ProcessoVivoPtr processo() const { return m_processo; }
    std::optional<QString> url() const { return m_url; }
    // "sem_receita" or "sem_ferramenta" when the last start did not run.
    std::optional<QString> erro() const { return m_erro; }
    bool subindo() const { return m_subindo; }
    // How the last server ended when it ended by itself (not through parar): its exit code
    // (minus the signal's number when a signal ended it) and its last lines of output. None
    // while one runs or starts, after a stop that was asked for, and before any start.
    struct Parada {
        int codigo = 0;
        QString ultimasLinhas;
    };
    std::optional<Parada> parada() const { return m_parada; }
    bool noAr() const;
    bool sabeRodar() const;

    // Starts the server unless one runs or a start is under way; completes once the process
    // is started, not when its address is known.
    QCoro::Task<> subir();
    void parar();

    // The first local address in a piece of output, without terminal colour codes, trailing
    // "/" or blanks.
    static std::optional<QString> acharEndereco(const QString& trecho);

signals:
    void mudou();

private:
    void aoFluxo(const ProcessoVivo* p, const QString& trecho);
    void aoSair(const ProcessoVivo* p);
    void _anotarUrl(const std::optional<QString>& url) const;

    ProjetoLocalPtr m_projeto;
    ProcessoVivoPtr m_processo;
    std::optional<QString> m_url;
    QString m_linhaAberta; // the server's output since its last line end
    std::optional<QString> m_erro;
    std::optional<Parada> m_parada;
    // The server whose stop was asked for: its end is no failure.
    const ProcessoVivo* m_pararPedido = nullptr;
    bool m_subindo = false;
};

// The preview address file of a project folder: <support>/previas/<name>.url, the name being
// the first 16 hex digits of the SHA-1 of the folder's lexically normalised path. Creates the
// folder "previas". Throws ErroArquivo when the support folder cannot be made.
QString arquivoUrlDaPrevia(const QString& pastaDoProjeto);
