#pragma once

#include "dados/projeto_local.h"

#include <QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

class ProcessoVivo;
using ProcessoVivoPtr = std::shared_ptr<ProcessoVivo>;

// The person's projects on this machine: "projetos.json" in the support folder, the
// conversation files under "projetos/<id>/", the work folder where new projects are made.
// Every change writes "projetos.json" whole and then emits mudou(); a failed write is
// thrown to the caller after the in-memory change, without a notification.
class Projetos : public QObject {
    Q_OBJECT
public:
    static Projetos& eu();

    // Replaces the list with what "projetos.json" holds. An entry that cannot be read is
    // skipped on its own; the file is then kept aside before it is next overwritten.
    QCoro::Task<> carregar();

    QList<ProjetoLocalPtr> lista() const; // newest `atualizado` first
    ProjetoLocalPtr porId(const QString& id) const;
    ProjetoLocalPtr porIdSite(qint64 idSite) const;

    // A new web project from the built-in template, in a new folder of the work folder.
    QCoro::Task<ProjetoLocalPtr> criar(QString nome, std::optional<qint64> idSite = std::nullopt,
                                       std::optional<QString> subdominio = std::nullopt);
    // A project for an existing folder (neither created nor tested), kind detected.
    QCoro::Task<ProjetoLocalPtr> adotar(QString nome, QString pasta,
                                        std::optional<qint64> idSite = std::nullopt,
                                        bool soLocal = false,
                                        std::optional<QString> subdominio = std::nullopt);
    // The project already at that folder, else one adopted for it (local only).
    QCoro::Task<ProjetoLocalPtr> abrirPasta(QString pasta);
    QCoro::Task<ProjetoLocalPtr> assistente();
    QCoro::Task<ProjetoLocalPtr> novaConversaDoAssistente(QString titulo);
    QCoro::Task<> renomear(ProjetoLocalPtr projeto, QString nome);
    QCoro::Task<> salvar(ProjetoLocalPtr projeto);
    // Removes the project and its stored data; its own folder stays on disk.
    QCoro::Task<> esquecer(ProjetoLocalPtr projeto);

    // The stored kind, detected again (and kept) while it is `outro`.
    TipoProjeto tipoAtual(ProjetoLocal& projeto);
    static TipoProjeto detectarTipo(const QString& pasta);

    QCoro::Task<QString> pastaTrabalho();
    QCoro::Task<> trocarPastaTrabalho(QString pasta);

    static QString pastaDoNome(const QString& nome);
    // The first folder of `trabalho` not yet taken for that name: pastaDoNome(nome), then
    // "-2", "-3"... (normalised, absolute). Nothing is created.
    static QString pastaLivre(const QString& trabalho, const QString& nome);
    static QString nomeDoPedido(const QString& pedido);
    static void garantirPastaCapa(const ProjetoLocal& projeto);

    // Starts the first `npm install` of the project; null when the folder has no package.json,
    // "node_modules" is already there or npm is missing. Does not wait for the process.
    QCoro::Task<ProcessoVivoPtr> instalarBibliotecas(ProjetoLocalPtr projeto);
    // At most 4000 files, folders first at each level, dependency and tool folders left out.
    QCoro::Task<QList<ArquivoDoProjeto>> arquivos(ProjetoLocalPtr projeto);
    static QList<ArquivoDoProjeto> listarArquivos(const QString& pasta, int limite = 4000);

    QCoro::Task<> gravarConversa(ProjetoLocalPtr projeto);
    // Writes the conversation file with `mensagens` in place of the project's own list (a
    // running turn's, its live reply marked): that file only, with no notification. Throws
    // ErroArquivo as gravarConversa does.
    void gravarConversaDoTurno(const ProjetoLocalPtr& projeto, const QList<Mensagem>& mensagens);
    // Replaces `mensagens` with the stored conversation (empty on any failure), or with what
    // memory holds while a failed write of it is still to be made; no notification. A file
    // that cannot be read as a conversation is moved aside at once (guardarAparte) and the
    // person is told where ("aviso_conversa_ilegivel").
    QCoro::Task<> carregarConversa(ProjetoLocalPtr projeto);

    // A failed write is told once (a notice for the person) until a write of that file
    // succeeds again; what failed stays in memory and is written again by the next change and
    // by gravarPendentes.
    bool conversaPendente(const QString& id) const { return m_conversasPendentes.contains(id); }
    bool listaPendente() const { return m_listaPendente; }
    // At exit: writes again every conversation and the list whose last write failed; a new
    // failure goes to the diagnostic log.
    void gravarPendentes();

    // "projetos.json" in the support folder.
    static QString arquivoDaLista();
    // The folder of stored data of a project: "projetos/<id>" in the support folder. Throws
    // ErroArquivo("id_invalido") unless the id is letters, digits, "_" and "-" only, since
    // the id comes from a file and names a folder that esquecer deletes.
    static QString pastaDosDados(const QString& id);
    static bool idValido(const QString& id);

signals:
    void mudou();

private:
    Projetos() = default;
    void gravarLista();
    void adicionar(const ProjetoLocalPtr& projeto); // append, write, notify
    bool idOcupado(const QString& id) const;
    // The forms of a new id: "pj<s>_<n>" for a project, "pj<s>_c<n>" for a conversation of
    // the assistant, "pj<s>_assistente" for the assistant itself.
    enum class FormaDoId { projeto, conversa, assistente };
    // The first id of that form, for the second `s`, that no project or stored data has.
    QString idLivre(FormaDoId forma, qint64 s) const;
    // A new record with a free id, made now; then added, written and notified.
    ProjetoLocalPtr registrar(FormaDoId forma, NovoProjeto dados);
    // Replaces `caminho` whole with `bytes`, first moving aside a present file that
    // `legivel` rejects, so that nothing the person had is overwritten unseen.
    void gravarArquivo(const QString& caminho, const QByteArray& bytes,
                       const std::function<bool(const QByteArray&)>& legivel);

    // The conversation file, its folder made first; a failure marks it pending and is told.
    void gravarArquivoDaConversa(const ProjetoLocalPtr& projeto, const QList<Mensagem>& mensagens);
    // A conversation file read as damaged: moved aside and told.
    void guardarConversaIlegivel(const ProjetoLocal& projeto, const QString& caminho);

    QList<ProjetoLocalPtr> m_projetos; // order of addition
    QHash<QString, ProjetoLocalPtr> m_conversasPendentes; // by id
    bool m_listaPendente = false;
    QSet<QString> m_conferidos;        // files read cleanly or written by us in this run
};
