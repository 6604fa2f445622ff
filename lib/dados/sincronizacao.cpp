#include "dados/sincronizacao.h"

#include "base/arquivo_zip.h"
#include "base/assincrono.h"
#include "base/costuras.h"
#include "base/diagnostico.h"
#include "base/relogio.h"
#include "dados/compactacao_do_projeto.h"
#include "dados/projetos.h"
#include "nucleo/api.h"
#include "nucleo/guardar.h"
#include "plataforma/arquivo_confinado.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>

using namespace Qt::Literals::StringLiterals;

namespace {

// Left out of the zip at any depth, with all they hold: dependencies, builds, tool caches and
// our own folders. "dist" goes in: it is the built site.
const QSet<QString> deixadosDeFora = {
    u"node_modules"_s, u".git"_s,        u".dart_tool"_s, u".gradle"_s, u"build"_s,
    u"Pods"_s,         u"DerivedData"_s, u".next"_s,      u".cache"_s,  u".venv"_s,
    u"__pycache__"_s,  u".tolvendo"_s,   u".anexos"_s,
};

// Environment files hold keys and passwords; the example file is meant to be shared.
bool _ehSegredo(const QString& nome) {
    return nome != u".env.example"_s && (nome == u".env"_s || nome.startsWith(u".env."_s));
}

// Depth first, in the order the file system lists each folder, never following a link.
// `total` is the sum of the sizes packed so far.
void empacotar(const QString& raiz, const QString& relativo, ZipNaMemoria& zip, qint64& total,
               qint64 agora, const std::atomic<bool>* cancelar) {
    const QString pasta = relativo.isEmpty() ? raiz : raiz + u'/' + relativo;
    QDirIterator it(pasta, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    while (it.hasNext()) {
        if (cancelar && cancelar->load())
            throw ErroZip(u"zip_cancelado"_s, pasta);
        it.next();
        const QFileInfo e = it.fileInfo();
        const QString nome = e.fileName();
        if (e.isSymLink() || deixadosDeFora.contains(nome) || _ehSegredo(nome))
            continue;
        const QString caminho = relativo.isEmpty() ? nome : relativo + u'/' + nome;
        if (e.isDir()) {
            // A folder that cannot be listed would silently leave files out of the version.
            if (!e.isReadable() || !e.isExecutable())
                throw ErroArquivo(u"ler_pasta"_s, caminho);
            empacotar(raiz, caminho, zip, total, agora, cancelar);
            continue;
        }
        // Pipes, sockets and devices are never opened: a pipe would block the packing.
        if (!e.isFile())
            continue;
        // The size is checked before reading, so a sparse file of huge apparent size ends
        // the packing at once; the read itself stops where the cap would be passed.
        const qint64 resta = Sincronizacao::limiteDoZip - total;
        if (e.size() > resta)
            throw ProjetoGrandeDemais();
        QByteArray bytes;
        try {
            bytes = Plataforma::lerConfinado(raiz, caminho, resta);
        } catch (const ErroArquivo& erro) {
            if (erro.codigo() == u"grande_demais"_s)
                throw ProjetoGrandeDemais();
            throw;
        }
        total += bytes.size();
        zip.adicionar(caminho, bytes, agora);
    }
}

bool temPaginaWeb(const QString& pasta) {
    return QFileInfo::exists(pasta + u"/dist/index.html"_s) ||
           QFileInfo::exists(pasta + u"/index.html"_s);
}

// The site's messages become the project's whole conversation: only the roles a person
// reads back, and no blank texts. The sent mark moves to the newest of them, so that they
// are not sent back.
QCoro::Task<> trazerMensagens(ProjetoLocalPtr projeto, QList<MensagemSite> doSite) {
    static const QSet<QString> papeis = {u"usuario"_s, u"ia"_s, u"sistema"_s};
    QList<Mensagem> conversa;
    for (const MensagemSite& m : doSite) {
        if (!papeis.contains(m.papel) || m.texto.trimmed().isEmpty())
            continue;
        Mensagem nova;
        nova.papel = m.papel;
        nova.texto = m.texto;
        nova.criado = m.criado;
        conversa << nova;
    }
    if (conversa.isEmpty())
        co_return;
    const qint64 maior =
        std::max_element(conversa.cbegin(), conversa.cend(), [](const auto& a, const auto& b) {
            return a.criado < b.criado;
        })->criado;
    projeto->mensagens = conversa;
    co_await Projetos::eu().gravarConversa(projeto);
    co_await Guardar::definirNumero(Sincronizacao::chaveDaMarca(projeto->id), maior);
}

// The registrations on their way to the service, by local project id, with whoever waits
// for each besides its caller.
QHash<QString, QList<Completador<qint64>>>& registrosEmCurso() {
    static QHash<QString, QList<Completador<qint64>>> emCurso;
    return emCurso;
}

} // namespace

QString Sincronizacao::chaveDaMarca(const QString& idLocal) {
    return u"conversa_enviada_"_s + idLocal;
}

QCoro::Task<EnvioAoSite> Sincronizacao::mandarParaOSite(ProjetoLocalPtr projeto, bool comVersao,
                                                        std::shared_ptr<std::atomic<bool>> cancelar) {
    EnvioAoSite r;
    r.registrou = !projeto->idSite.has_value();
    co_await garantirNoSite(projeto);
    try {
        co_await enviarConversa(projeto);
        r.conversa = true;
    } catch (const std::exception& e) {
        // The mark stays where it was: the same messages go with the next send.
        anotarDiagnostico(u"sincronizacao: envio da conversa falhou (%1)"_s.arg(textoDoErro(e)));
    }
    if (comVersao && temPaginaWeb(projeto->pasta)) {
        // Named, not braced in the awaited call (GCC 12 destroys such a temporary twice).
        const std::function<void(double)> semProgresso;
        const QByteArray zip =
            co_await CompactacaoDoProjeto::compactarProjeto(projeto->pasta, semProgresso, cancelar);
        r.versao = co_await Api::enviarVersao(*projeto->idSite, zip);
    }
    co_return r;
}

QCoro::Task<> Sincronizacao::garantirNoSite(ProjetoLocalPtr projeto) {
    if (projeto->idSite)
        co_return;
    auto& emCurso = registrosEmCurso();
    const QString local = projeto->id;
    // A registration of this project is under way: the site would get a second copy of it.
    if (emCurso.contains(local)) {
        Completador<qint64> registrado;
        emCurso[local].append(registrado);
        const qint64 id = co_await registrado;
        if (!projeto->idSite)
            projeto->idSite = id;
        co_return;
    }
    emCurso.insert(local, {});
    try {
        const qint64 id = co_await Api::registrarProjetoLocal(projeto->nome);
        projeto->idSite = id;
        co_await Projetos::eu().salvar(projeto);
        for (Completador<qint64>& c : emCurso.take(local))
            c.concluir(id);
    } catch (...) {
        for (Completador<qint64>& c : emCurso.take(local))
            c.falhar(std::current_exception());
        throw;
    }
}

QCoro::Task<> Sincronizacao::tentarLigarAoSite(ProjetoLocalPtr projeto) {
    if (projeto->idSite || projeto->soLocal)
        co_return;
    try {
        co_await garantirNoSite(projeto);
    } catch (const std::exception& e) {
        anotarDiagnostico(
            u"sincronizacao: registro de \"%1\" falhou (%2)"_s.arg(projeto->id, textoDoErro(e)));
    }
}

QCoro::Task<> Sincronizacao::enviarConversa(ProjetoLocalPtr projeto) {
    if (!projeto->idSite || projeto->mensagens.isEmpty())
        co_return;
    co_await Guardar::iniciar();
    const QString chave = chaveDaMarca(projeto->id);
    const qint64 marca = Guardar::numero(chave, 0);
    QList<MensagemSite> novas;
    for (const Mensagem& m : std::as_const(projeto->mensagens))
        if (m.criado > marca)
            novas << MensagemSite{.criado = m.criado, .papel = m.papel, .texto = m.texto};
    if (novas.isEmpty())
        co_return;
    const qint64 ultima = novas.constLast().criado;
    co_await Api::enviarMensagens(*projeto->idSite, novas);
    co_await Guardar::definirNumero(chave, ultima);
}

QByteArray Sincronizacao::compactarProjeto(const QString& pasta) {
    return compactarProjeto(pasta, Relogio::epochS(), {}, nullptr);
}

QByteArray Sincronizacao::compactarProjeto(const QString& pasta, qint64 agora,
                                           const std::function<void(double)>& progresso,
                                           const std::atomic<bool>* cancelar) {
    if (!QFileInfo(pasta).isDir())
        throw ErroArquivo(u"nao_existe"_s, pasta);
    ZipNaMemoria zip;
    qint64 total = 0;
    empacotar(pasta, QString(), zip, total, agora, cancelar);
    return zip.fechar(progresso, cancelar);
}

QCoro::Task<ProjetoLocalPtr>
Sincronizacao::trazerDoSite(ProjetoSite site, std::optional<QList<MensagemSite>> conversa) {
    if (ProjetoLocalPtr local = Projetos::eu().porIdSite(site.id))
        co_return local;

    std::optional<QByteArray> zip;
    if (site.versaoAtual >= 1) {
        try {
            zip = co_await Api::baixarProjeto(site.id);
        } catch (const ErroApi& e) {
            // 404: the site has the project but no zip of it.
            if (e.status() != 404)
                throw;
        }
        // A second request for the same project may have finished during the download.
        if (ProjetoLocalPtr local = Projetos::eu().porIdSite(site.id))
            co_return local;
    }

    ProjetoLocalPtr projeto;
    if (!zip) {
        projeto = co_await Projetos::eu().criar(site.nome, site.id, site.subdominio);
    } else {
        const QString trabalho = co_await Projetos::eu().pastaTrabalho();
        const QString pasta = Projetos::pastaLivre(trabalho, site.nome);
        if (!QDir().mkpath(pasta))
            throw ErroArquivo(u"criar_pasta"_s, pasta);
        const ZipDesempacotado feito = desempacotarZip(*zip, pasta, costuras().zipDoSite);
        if (!feito.puladas.isEmpty())
            anotarDiagnostico(u"sincronizacao: %1 entradas do zip de %2 não foram gravadas: %3"_s
                                  .arg(feito.puladas.size())
                                  .arg(site.id)
                                  .arg(feito.puladas.mid(0, 5).join(u", "_s)));
        projeto = co_await Projetos::eu().adotar(site.nome, pasta, site.id, false, site.subdominio);
    }

    try {
        QList<MensagemSite> mensagens;
        if (conversa)
            mensagens = *conversa;
        else
            mensagens = (co_await Api::detalheDoProjetoSite(site.id)).mensagens;
        co_await trazerMensagens(projeto, mensagens);
    } catch (const std::exception& e) {
        // The project is here; its conversation is only a convenience.
        anotarDiagnostico(
            u"sincronizacao: conversa de %1 não veio (%2)"_s.arg(site.id).arg(textoDoErro(e)));
    }
    co_return projeto;
}
