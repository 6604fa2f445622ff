/*
 * Keeps the list of projects and their conversations in memory and in files under the
 * application's support folder, and prepares the project folders themselves. New records pass
 * through registrar, which picks a free id, appends the record, writes the list and emits mudou.
 * Writes of the list and of conversations go through gravarArquivo, which sets an unreadable file
 * aside before replacing it and remembers checked paths in m_conferidos. When such a write fails
 * it is logged, announced once, marked pending and rethrown, and gravarPendentes tries it again
 * later. Run carregar before changing the list, because it starts by emptying it.
 */
#include "dados/projetos.h"

#include "base/arquivos.h"
#include "base/costuras.h"
#include "base/diagnostico.h"
#include "base/erro.h"
#include "base/relogio.h"
#include "maquina/ambiente.h"
#include "maquina/maquina.h"
#include "nucleo/avisos_pendentes.h"
#include "nucleo/guardar.h"
#include "nucleo/motivo_da_falha.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>
#include <array>
#include <cerrno>

using namespace Qt::Literals::StringLiterals;

namespace {

// Asset name under ":/assets/molde/" and the name it is written as, in copy order.
const std::array<std::pair<const char*, const char*>, 18> arquivosDoMolde = {{
    {"index.html", "index.html"},
    {"package.json", "package.json"},
    {"package-lock.json", "package-lock.json"},
    {"tsconfig.json", "tsconfig.json"},
    {"tsconfig.app.json", "tsconfig.app.json"},
    {"tsconfig.node.json", "tsconfig.node.json"},
    {"vite.config.ts", "vite.config.ts"},
    {"vitest.config.ts", "vitest.config.ts"},
    {"vitest.setup.ts", "vitest.setup.ts"},
    {"src/App.tsx", "src/App.tsx"},
    {"src/main.tsx", "src/main.tsx"},
    {"src/index.css", "src/index.css"},
    {"src/lib/theme.ts", "src/lib/theme.ts"},
    {"src/lib/dados.ts", "src/lib/dados.ts"},
    {"dados.json", "dados.json"},
    {"public/favicon.png", "public/favicon.png"},
    // Shipped without the leading dot: a real .gitignore there would act on this repository.
    {"gitignore", ".gitignore"},
    {"oxlintrc.json", ".oxlintrc.json"},
}};

// Folders (and files) the files view never shows: dependencies, builds, tool caches.
const QSet<QString> pastasPuladas = {
    u"node_modules"_s, u".git"_s,        u"dist"_s,    u"build"_s,  u".dart_tool"_s,
    u".gradle"_s,      u"Pods"_s,        u".next"_s,   u".cache"_s, u"DerivedData"_s,
    u".venv"_s,        u"__pycache__"_s, u".anexos"_s,
};

qint64 agoraS() {
    // Integer division drops the milliseconds: 1999 ms gives second 1. Ids and record times both
    // use this unit.
    return Relogio::epochMs() / 1000;
}

QString normalizada(const QString& pasta) {
    // Makes the path absolute and removes "..", doubled and trailing slashes, so "/a/b/../c/" and
    // "/a/c" compare equal. Links are not resolved: a folder reached through a link counts as a
    // different path.
    return QDir::cleanPath(QFileInfo(pasta).absoluteFilePath());
}

bool emBranco(const QByteArray& bytes) {
    return bytes.trimmed().isEmpty();
}

// "projetos.json" read entry by entry; `limpa` is false when anything was skipped.
struct LeituraDaLista {
    QList<ProjetoLocalPtr> projetos;
    // gravarLista uses this as its test of readability: false means the file on disk holds
    // something that rewriting the list would lose, so the file is set aside first.
    bool limpa = true;
};

// Damage to one entry costs that entry alone, while a file that does not parse, or is not an
// array, yields no projects. Both clear `limpa`. A blank file is a clean, empty list.
LeituraDaLista lerLista(const QByteArray& bytes) {
    LeituraDaLista r;
    if (emBranco(bytes))
        return r;
    QJsonParseError erro;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &erro);
    if (erro.error != QJsonParseError::NoError || !doc.isArray()) {
        r.limpa = false;
        return r;
    }
    for (const QJsonValue& v : doc.array()) {
        if (!v.isObject()) {
            r.limpa = false;
            continue;
        }
        try {
            // An entry without an id, or with one that cannot name a folder, is not ours.
            const QJsonValue id = v.toObject().value(u"id"_s);
            // doJson throws on a value of the wrong type; the catch below skips this entry and the
            // loop goes on with the next.
            auto p = std::make_shared<ProjetoLocal>(ProjetoLocal::doJson(v.toObject()));
            if (id.isNull() || id.isUndefined() || !Projetos::idValido(p->id)) {
                r.limpa = false;
                continue;
            }
            r.projetos.append(p);
        } catch (const Erro&) {
            r.limpa = false;
        }
    }
    return r;
}

// A conversation file; none when it cannot be read as one.
std::optional<QList<Mensagem>> lerConversa(const QByteArray& bytes) {
    // A blank file is an empty conversation, not a damaged one. The difference matters to the
    // callers: an empty list may be overwritten, while no value makes them set the file aside.
    if (emBranco(bytes))
        return QList<Mensagem>{};
    QJsonParseError erro;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &erro);
    if (erro.error != QJsonParseError::NoError || !doc.isArray())
        return std::nullopt;
    try {
        // All or nothing, unlike the project list: one malformed message makes the whole file
        // unreadable, so that it is kept aside rather than stored again with a gap.
        return conversaDoJson(doc.array());
    } catch (const Erro&) {
        return std::nullopt;
    }
}

// Writes the starting files of a web project into `pasta`. It stops with an exception at the first
// file that fails, and those already written stay there.
void copiarMolde(const QString& pasta) {
    for (const auto& [asset, nome] : arquivosDoMolde) {
        QFile origem(u":/assets/molde/"_s + QString::fromLatin1(asset));
        if (!origem.open(QIODevice::ReadOnly))
            throw ErroArquivo(u"molde"_s, origem.fileName());
        const QByteArray bytes = origem.readAll();
        const QString destino = pasta + u'/' + QString::fromLatin1(nome);
        // Names such as "src/lib/theme.ts" need their folders first; mkpath makes the missing
        // levels and also succeeds when they exist.
        if (!QDir().mkpath(QFileInfo(destino).path()))
            throw ErroArquivo(u"criar_pasta"_s, QFileInfo(destino).path());
        gravarInteiro(destino, bytes);
    }
}

// Deletes <support>/projetos/<id>, but only when the id is one of ours and the folder really
// lies inside "projetos": a link is removed as a link, never followed.
void apagarDados(const QString& id) {
    if (!Projetos::idValido(id))
        return;
    const QString raiz = pastaSuporteDoApp() + u"/projetos"_s;
    const QString alvo = raiz + u'/' + id;
    const QFileInfo info(alvo);
    // Must come before the isDir test, which follows links: a link to a folder would pass as a
    // folder, and the deletion would reach its target.
    if (info.isSymLink()) {
        QFile::remove(alvo);
        return;
    }
    if (!info.isDir())
        return;
    const QString raizReal = QFileInfo(raiz).canonicalFilePath();
    const QString alvoReal = info.canonicalFilePath();
    // Compares real paths, with links in the parents resolved. The target's direct parent must be
    // the "projetos" folder itself, so a deeper or outside folder is left alone.
    if (raizReal.isEmpty() || alvoReal.isEmpty() || QFileInfo(alvoReal).path() != raizReal)
        return;
    QDir(alvoReal).removeRecursively();
}

} // namespace

Projetos& Projetos::eu() {
    // Allocated once and never deleted, so no destructor runs at exit and code that runs late can
    // still reach the instance.
    static Projetos* instancia = new Projetos;
    return *instancia;
}

QString Projetos::arquivoDaLista() {
    return pastaSuporteDoApp() + u"/projetos.json"_s;
}

bool Projetos::idValido(const QString& id) {
    // Needs at least one letter, digit, underscore or hyphen. Empty text, "..", and anything with
    // a slash fail, which matters because the id becomes a folder name in pastaDosDados.
    static const QRegularExpression forma(u"^[A-Za-z0-9_-]+$"_s);
    return forma.match(id).hasMatch();
}

QString Projetos::pastaDosDados(const QString& id) {
    if (!idValido(id))
        throw ErroArquivo(u"id_invalido"_s, id);
    return pastaSuporteDoApp() + u"/projetos/"_s + id;
}

QCoro::Task<> Projetos::carregar() {
    m_projetos.clear();
    m_conversasPendentes.clear();
    m_listaPendente = false;
    try {
        const QString caminho = arquivoDaLista();
        QFile f(caminho);
        if (f.exists()) {
            // The path counts as unchecked until this read proves clean. If opening fails or an
            // entry is skipped, it stays unchecked and gravarArquivo examines the file before
            // replacing it.
            m_conferidos.remove(caminho);
            if (f.open(QIODevice::ReadOnly)) {
                LeituraDaLista leitura = lerLista(f.readAll());
                m_projetos = leitura.projetos;
                if (leitura.limpa)
                    m_conferidos.insert(caminho);
            }
        }
    } catch (const std::exception&) {
        // An unreadable list reads as what could be read; it is kept aside on the next write.
    }
    emit mudou();
    co_return;
}

QList<ProjetoLocalPtr> Projetos::lista() const {
    QList<ProjetoLocalPtr> r = m_projetos;
    // Newest first. The sort is stable and works on a copy, so records with equal times keep their
    // stored order and m_projetos is not rearranged.
    std::stable_sort(r.begin(), r.end(), [](const ProjetoLocalPtr& a, const ProjetoLocalPtr& b) {
        return a->atualizado > b->atualizado;
    });
    return r;
}

ProjetoLocalPtr Projetos::porId(const QString& id) const {
    for (const auto& p : m_projetos)
        if (p->id == id)
            return p;
    return nullptr;
}

ProjetoLocalPtr Projetos::porIdSite(qint64 idSite) const {
    // An unset idSite never equals a number, so projects without a site id cannot match, not even
    // for 0.
    for (const auto& p : m_projetos)
        if (p->idSite == idSite)
            return p;
    return nullptr;
}

namespace {

bool legivelNoDisco(const QString& caminho, const std::function<bool(const QByteArray&)>& legivel) {
    QFile atual(caminho);
    // A file that cannot be opened counts as unreadable, just like one with bad content, so it is
    // set aside rather than overwritten.
    return atual.open(QIODevice::ReadOnly) && legivel(atual.readAll());
}

} // namespace

void Projetos::gravarArquivo(const QString& caminho, const QByteArray& bytes,
                             const std::function<bool(const QByteArray&)>& legivel) {
    // The content is read back only while the path is not in m_conferidos, so repeated saves skip
    // the check. If guardarAparte throws, the write below is not reached and the old file stays as
    // it was.
    if (!m_conferidos.contains(caminho) && QFileInfo::exists(caminho) &&
        !legivelNoDisco(caminho, legivel))
        guardarAparte(caminho, u"projetos"_s);
    gravarInteiro(caminho, bytes);
    m_conferidos.insert(caminho);
}

void Projetos::gravarLista() {
    JsonOrdenado lista = JsonOrdenado::lista();
    for (const auto& p : m_projetos)
        lista.mais(p->paraJsonOrdenado());
    try {
        gravarArquivo(arquivoDaLista(), lista.compacto(),
                      [](const QByteArray& b) { return lerLista(b).limpa; });
    } catch (const std::exception& e) {
        anotarDiagnostico(u"projetos: a lista não foi gravada ("_s + textoDoErro(e) + u')');
        // Sets the flag and tests its earlier value in one step, so the notice appears at the
        // first failure and not again until a write has succeeded and cleared the flag.
        if (!std::exchange(m_listaPendente, true))
            AvisosPendentes::eu().publicar({.chave = u"aviso_projetos_nao_gravados"_s,
                                            .valores = {{u"motivo"_s, motivoDaFalha(e)}},
                                            .erro = true});
        // Callers must learn of the failure: what they do after the write, such as emitting mudou
        // or deleting stored data, is then skipped unless they catch it.
        throw;
    }
    m_listaPendente = false;
}

void Projetos::gravarArquivoDaConversa(const ProjetoLocalPtr& projeto,
                                       const QList<Mensagem>& mensagens) {
    try {
        const QString pasta = pastaDosDados(projeto->id);
        if (!QDir().mkpath(pasta)) {
            // mkpath gives the system's reason in errno only.
            const int numero = errno;
            // `numero` was read straight after mkpath, because later calls may change errno.
            throw ErroArquivo(u"criar_pasta"_s, pasta, numero);
        }
        const QByteArray bytes = conversaParaJson(mensagens).compacto();
        gravarArquivo(pasta + u"/conversa.json"_s, bytes,
                      [](const QByteArray& b) { return lerConversa(b).has_value(); });
    } catch (const std::exception& e) {
        anotarDiagnostico(
            u"projetos: a conversa de %1 não foi gravada (%2)"_s.arg(projeto->id, textoDoErro(e)));
        if (!m_conversasPendentes.contains(projeto->id))
            AvisosPendentes::eu().publicar(
                {.chave = u"aviso_conversa_nao_gravada"_s,
                 .valores = {{u"motivo"_s, motivoDaFalha(e)}, {u"nome"_s, projeto->nome}},
                 .erro = true});
        // Inserted after the contains test above, so that only the first failure in a row
        // publishes a notice. The map holds a shared pointer, which keeps the project alive until
        // its conversation is written or the entry is dropped.
        m_conversasPendentes.insert(projeto->id, projeto);
        throw;
    }
    m_conversasPendentes.remove(projeto->id);
}

void Projetos::gravarConversaDoTurno(const ProjetoLocalPtr& projeto,
                                     const QList<Mensagem>& mensagens) {
    // Stores the messages it is given rather than projeto->mensagens, and leaves the update time,
    // the list and the signal alone. After a failure, though, gravarPendentes writes whatever
    // projeto->mensagens holds by then.
    gravarArquivoDaConversa(projeto, mensagens);
}

void Projetos::gravarPendentes() {
    // Each failure was logged where it happened.
    const QList<ProjetoLocalPtr> conversas = m_conversasPendentes.values();
    for (const ProjetoLocalPtr& p : conversas) {
        try {
            gravarArquivoDaConversa(p, p->mensagens);
        } catch (const std::exception&) {
        }
    }
    if (m_listaPendente) {
        try {
            gravarLista();
        } catch (const std::exception&) {
        }
    }
}

void Projetos::adicionar(const ProjetoLocalPtr& projeto) {
    // The record joins the list before the write, so if gravarLista throws, it is still in memory
    // and gravarPendentes can store it later.
    m_projetos.append(projeto);
    gravarLista();
    emit mudou();
}

bool Projetos::idOcupado(const QString& id) const {
    if (porId(id))
        return true;
    // Stored data left behind under this id (a forget that could not delete it) must not
    // become a new project's conversation.
    try {
        return QFileInfo(pastaDosDados(id)).exists();
    } catch (const Erro&) {
        return false;
    }
}

// Tries ids until one is neither in the list nor has a data folder. With 3 projects at second
// 1000, a project gets "pj1000_4", then "pj1000_5" if that is taken; a conversation gets
// "pj1000_c4"; the assistant gets "pj1000_assistente", then "pj1001_assistente".
QString Projetos::idLivre(FormaDoId forma, qint64 s) const {
    // The counter starts past the list's size. The assistant's form has none: a taken id
    // moves on to the next second instead.
    const qint64 primeiro = m_projetos.size() + 1;
    const auto id = [&](qint64 k) {
        switch (forma) {
        case FormaDoId::conversa:
            return u"pj%1_c%2"_s.arg(s).arg(primeiro + k);
        case FormaDoId::assistente:
            return u"pj%1_assistente"_s.arg(s + k);
        case FormaDoId::projeto:
            break;
        }
        return u"pj%1_%2"_s.arg(s).arg(primeiro + k);
    };
    qint64 k = 0;
    while (idOcupado(id(k)))
        ++k;
    return id(k);
}

ProjetoLocalPtr Projetos::registrar(FormaDoId forma, NovoProjeto dados) {
    // Read once, so the second in the id normally matches the record's creation time.
    const qint64 s = agoraS();
    auto p =
        std::make_shared<ProjetoLocal>(ProjetoLocal::novo(idLivre(forma, s), std::move(dados), s));
    adicionar(p);
    return p;
}

QCoro::Task<ProjetoLocalPtr> Projetos::criar(QString nome, std::optional<qint64> idSite,
                                             std::optional<QString> subdominio) {
    const QString pasta = pastaLivre(co_await pastaTrabalho(), nome);
    if (!QDir().mkpath(pasta))
        throw ErroArquivo(u"criar_pasta"_s, pasta);
    // Runs before registrar, so a failed copy throws without leaving a half-made project in the
    // list.
    copiarMolde(pasta);
    co_return registrar(FormaDoId::projeto, {.nome = nome,
                                             .pasta = pasta,
                                             .tipo = TipoProjeto::web,
                                             .idSite = idSite,
                                             .subdominio = subdominio});
}

QCoro::Task<ProjetoLocalPtr> Projetos::adotar(QString nome, QString pasta,
                                              std::optional<qint64> idSite, bool soLocal,
                                              std::optional<QString> subdominio) {
    // The folder is taken as it is: nothing is created or copied in it, and its files decide the
    // kind.
    const TipoProjeto tipo = detectarTipo(pasta);
    co_return registrar(FormaDoId::projeto, {.nome = nome,
                                             .pasta = pasta,
                                             .tipo = tipo,
                                             .soLocal = soLocal,
                                             .idSite = idSite,
                                             .subdominio = subdominio});
}

QCoro::Task<ProjetoLocalPtr> Projetos::abrirPasta(QString pasta) {
    const QString alvo = normalizada(pasta);
    // Opening a folder that is already listed returns its existing record instead of a second one.
    // Both sides are normalised, so a trailing slash makes no difference.
    for (const auto& p : m_projetos)
        if (!p->pasta.isEmpty() && normalizada(p->pasta) == alvo)
            co_return p;
    QString nome = QFileInfo(alvo).fileName();
    // A root such as "/" has no last component, so the path itself serves as the name.
    if (nome.isEmpty())
        nome = alvo;
    co_return co_await adotar(nome, alvo, std::nullopt, true, std::nullopt);
}

QCoro::Task<ProjetoLocalPtr> Projetos::assistente() {
    const QString trabalho = co_await pastaTrabalho();
    const QString pasta = normalizada(QDir(trabalho).filePath(u"assistente"_s));
    // Looks for the id first, because the assistant's conversations share its kind and folder and
    // cannot be told apart by those. It also finds the assistant after the work folder was
    // changed.
    for (const auto& p : m_projetos)
        if (p->id.endsWith(u"_assistente"_s) && p->tipo == TipoProjeto::pessoal)
            co_return p;
    for (const auto& p : m_projetos) {
        if (!p->pasta.isEmpty() && normalizada(p->pasta) == pasta) {
            // A record that already uses this folder, perhaps opened as an ordinary project, is
            // turned into the assistant's rather than duplicated. The list is written only if the
            // kind really changes.
            if (p->tipo != TipoProjeto::pessoal) {
                p->tipo = TipoProjeto::pessoal;
                gravarLista();
                emit mudou();
            }
            co_return p;
        }
    }
    if (!QDir().mkpath(pasta))
        throw ErroArquivo(u"criar_pasta"_s, pasta);
    co_return registrar(
        FormaDoId::assistente,
        {.nome = u"Assistente"_s, .pasta = pasta, .tipo = TipoProjeto::pessoal, .soLocal = true});
}

QCoro::Task<ProjetoLocalPtr> Projetos::novaConversaDoAssistente(QString titulo) {
    // Makes sure the assistant and its folder exist first. The new record has its own id, and so
    // its own conversation file, but works in the same folder. A blank title at five past two
    // gives "Conversa · 14:05".
    const ProjetoLocalPtr dono = co_await assistente();
    const QString hora = Relogio::agora().toString(u"HH:mm"_s);
    QString nome = titulo.trimmed();
    if (nome.isEmpty())
        nome = u"Conversa"_s;
    co_return registrar(FormaDoId::conversa, {.nome = nome + u" · "_s + hora,
                                              .pasta = dono->pasta,
                                              .tipo = TipoProjeto::pessoal,
                                              .soLocal = true});
}

QCoro::Task<> Projetos::renomear(ProjetoLocalPtr projeto, QString nome) {
    const QString novo = nome.trimmed();
    // A blank name keeps the old one, yet the update time still moves, so the project rises to the
    // top of the list.
    if (!novo.isEmpty())
        projeto->nome = novo;
    projeto->atualizado = agoraS();
    gravarLista();
    emit mudou();
    co_return;
}

QCoro::Task<> Projetos::salvar(ProjetoLocalPtr projeto) {
    projeto->atualizado = agoraS();
    gravarLista();
    emit mudou();
    co_return;
}

QCoro::Task<> Projetos::esquecer(ProjetoLocalPtr projeto) {
    const QString id = projeto->id;
    m_projetos.removeIf([&](const ProjetoLocalPtr& p) { return p->id == id; });
    // Without this, gravarPendentes would write the conversation again and bring back the data
    // folder of a forgotten project.
    m_conversasPendentes.remove(id);
    // Comes before the deletion: if the list cannot be written it throws, and the file that still
    // names this project keeps its stored data. The project's own folder is not touched.
    gravarLista();
    try {
        apagarDados(id);
    } catch (const std::exception&) {
        // The stored data is only a cache of the conversation: failing to delete it is harmless.
    }
    emit mudou();
    co_return;
}

TipoProjeto Projetos::tipoAtual(ProjetoLocal& projeto) {
    // Only `outro` is examined again, for a folder that was empty when adopted and has since
    // gained its project files. Any other kind is final here.
    if (projeto.tipo != TipoProjeto::outro)
        return projeto.tipo;
    const TipoProjeto detectado = detectarTipo(projeto.pasta);
    if (detectado != TipoProjeto::outro) {
        projeto.tipo = detectado;
        try {
            // Writes the records of m_projetos, so the new kind is stored only if `projeto` is one
            // of them; a copy would change in memory alone.
            gravarLista();
        } catch (const std::exception&) {
            // Detected again next time.
        }
    }
    return projeto.tipo;
}

TipoProjeto Projetos::detectarTipo(const QString& pasta) {
    if (pasta.isEmpty())
        return TipoProjeto::outro;
    // Tested before package.json, so a folder that has both files counts as Flutter.
    if (QFileInfo::exists(pasta + u"/pubspec.yaml"_s))
        return TipoProjeto::flutter;
    if (QFileInfo::exists(pasta + u"/package.json"_s))
        return TipoProjeto::web;
    return TipoProjeto::outro;
}

QCoro::Task<QString> Projetos::pastaTrabalho() {
    const std::optional<QString> escolhida = co_await Guardar::lerTexto(u"pasta_trabalho"_s);
    if (escolhida && !escolhida->isEmpty())
        co_return *escolhida;
    const QString padrao = Ambiente::pastaCasa() + u"/Tolvendo"_s;
    QDir().mkpath(padrao); // a failure shows up when a project is created there
    co_return padrao;
}

QCoro::Task<> Projetos::trocarPastaTrabalho(QString pasta) {
    // Changes where later projects are created. Existing records hold absolute paths and stay
    // where they are.
    co_await Guardar::definirTexto(u"pasta_trabalho"_s, pasta);
    emit mudou();
}

// Turns a name into a folder name of at most 40 characters from a-z, 0-9 and hyphen: "Café & Pão"
// becomes "cafe-pao". A name with nothing usable gives "projeto".
QString Projetos::pastaDoNome(const QString& nome) {
    static const QString com = u"áàâãäéèêëíìîïóòôõöúùûüçñ"_s;
    static const QString sem = u"aaaaaeeeeiiiiooooouuuucn"_s;
    static const QRegularExpression foraDoAlfabeto(u"[^a-z0-9]+"_s);
    static const QRegularExpression tracosNasPontas(u"^-+|-+$"_s);
    static const QRegularExpression tracosNoFim(u"-+$"_s);

    QString s = nome.toLower().trimmed();
    for (qsizetype i = 0; i < s.size(); ++i) {
        // `com` and `sem` are parallel: the letter at a position in one is replaced by the letter
        // at the same position in the other. Add to both together, or the replacements shift.
        const qsizetype j = com.indexOf(s[i]);
        if (j >= 0)
            s[i] = sem[j];
    }
    // Has to follow the accent step, which would otherwise find the accented letters already
    // turned into hyphens. A whole run of other characters becomes a single hyphen.
    s.replace(foraDoAlfabeto, u"-"_s);
    s.remove(tracosNasPontas);
    if (s.size() > 40) {
        s.truncate(40);
        // The cut at 40 can fall just after a hyphen, so the end is trimmed once more.
        s.remove(tracosNoFim);
    }
    return s.isEmpty() ? u"projeto"_s : s;
}

QString Projetos::pastaLivre(const QString& trabalho, const QString& nome) {
    const QString base = pastaDoNome(nome);
    QString pasta = normalizada(QDir(trabalho).filePath(base));
    // The first name has no number and the count starts at 2: "loja", then "loja-2", then
    // "loja-3".
    for (int k = 2; QFileInfo(pasta).isDir(); ++k)
        pasta = normalizada(QDir(trabalho).filePath(base + u'-' + QString::number(k)));
    return pasta;
}

// Makes a short title from a request by keeping its first five words of more than two letters:
// "quero um site de receitas para minha avó" gives "Quero site receitas para minha".
QString Projetos::nomeDoPedido(const QString& pedido) {
    const QString limpo = pedido.simplified();
    if (limpo.isEmpty())
        return u"Projeto"_s;
    const QStringList palavras = limpo.split(u' ');
    QStringList escolhidas;
    for (const QString& p : palavras) {
        if (p.size() > 2)
            escolhidas.append(p);
        if (escolhidas.size() == 5)
            break;
    }
    // A request made up of short words alone, such as "eu e tu", falls back to its first four
    // words, so the title is never empty and front() below is valid.
    if (escolhidas.isEmpty())
        escolhidas = palavras.mid(0, 4);
    QString nome = escolhidas.join(u' ');
    if (nome.size() > 42) {
        nome.truncate(42);
        // Never leave half of a surrogate pair at the cut.
        if (nome.back().isHighSurrogate())
            nome.chop(1);
    }
    // A character outside the basic plane takes two units, which must be put in upper case
    // together.
    const qsizetype primeiro = nome.front().isHighSurrogate() && nome.size() > 1 ? 2 : 1;
    return nome.left(primeiro).toUpper() + nome.mid(primeiro);
}

void Projetos::garantirPastaCapa(const ProjetoLocal& projeto) {
    if (!projeto.idSite || projeto.pasta.isEmpty())
        return;
    QDir().mkpath(projeto.pasta + u"/public"_s);
}

QCoro::Task<ProcessoVivoPtr> Projetos::instalarBibliotecas(ProjetoLocalPtr projeto) {
    // Only a folder that declares libraries and has none yet: npm run in a folder without
    // package.json (the assistant's) fails with ENOENT and leaves a stray package-lock.json.
    const QString pasta = projeto->pasta;
    // A null pointer means that no installation was started; callers must test for it before using
    // the process.
    if (pasta.isEmpty() || !QFileInfo(pasta + u"/package.json"_s).isFile() ||
        QFileInfo::exists(pasta + u"/node_modules"_s))
        co_return ProcessoVivoPtr{};
    const std::optional<QString> npm = co_await Ambiente::caminhoDe(u"npm"_s);
    if (!npm)
        co_return ProcessoVivoPtr{};
    const QStringList argumentos{u"install"_s, u"--no-audit"_s, u"--no-fund"_s};
    co_return co_await Maquina::eu().rodar(*npm, argumentos, pasta, u"instalando bibliotecas"_s);
}

QList<ArquivoDoProjeto> Projetos::listarArquivos(const QString& pasta, int limite) {
    QList<ArquivoDoProjeto> r;
    if (pasta.isEmpty() || !QFileInfo(pasta).isDir())
        return r;
    const QDir raiz(pasta);
    std::function<void(const QString&)> andar = [&](const QString& dir) {
        // `r` is shared by all levels, so the limit applies to the whole tree. The walk goes depth
        // first with folders ahead of files: if "src" alone fills the limit, the files beside it
        // are not listed.
        if (r.size() >= limite)
            return;
        QFileInfoList entradas = QDir(dir).entryInfoList(
            QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::NoSort);
        // A link to a folder is not a folder here. It sorts among the files, and the loop below
        // skips it, so a link pointing back up the tree cannot cause endless recursion.
        auto ehPasta = [](const QFileInfo& e) { return e.isDir() && !e.isSymLink(); };
        std::stable_sort(entradas.begin(), entradas.end(),
                         [&](const QFileInfo& a, const QFileInfo& b) {
                             if (ehPasta(a) != ehPasta(b))
                                 return ehPasta(a);
                             return a.fileName().toLower() < b.fileName().toLower();
                         });
        for (const QFileInfo& e : entradas) {
            if (pastasPuladas.contains(e.fileName()) || e.isSymLink())
                continue;
            if (e.isDir()) {
                andar(e.filePath());
                continue;
            }
            // The System filter also lets through things like pipes and sockets, which are neither
            // folders nor regular files.
            if (!e.isFile())
                continue;
            if (r.size() >= limite)
                break;
            r.append({raiz.relativeFilePath(e.filePath()), e.size()});
        }
    };
    andar(raiz.path());
    return r;
}

QCoro::Task<QList<ArquivoDoProjeto>> Projetos::arquivos(ProjetoLocalPtr projeto) {
    co_return listarArquivos(projeto->pasta);
}

QCoro::Task<> Projetos::gravarConversa(ProjetoLocalPtr projeto) {
    // Written first: if it throws, neither the update time nor the list changes, and the
    // conversation stays pending.
    gravarArquivoDaConversa(projeto, projeto->mensagens);
    projeto->atualizado = agoraS();
    gravarLista();
    emit mudou();
    co_return;
}

QCoro::Task<> Projetos::carregarConversa(ProjetoLocalPtr projeto) {
    if (costuras().antesDeLerConversa)
        co_await costuras().antesDeLerConversa(projeto->id);
    // A conversation whose last write failed is newer in memory than on disk: reading the file
    // would drop what is still to be written.
    if (const ProjetoLocalPtr pendente = m_conversasPendentes.value(projeto->id)) {
        // The pending record may be another instance with the same id, so its messages are copied
        // into the one that was asked for.
        projeto->mensagens = pendente->mensagens;
        co_return;
    }
    QList<Mensagem> conversa;
    try {
        const QString pasta = pastaDosDados(projeto->id);
        QDir().mkpath(pasta);
        const QString caminho = pasta + u"/conversa.json"_s;
        QFile f(caminho);
        if (f.exists()) {
            // Unchecked until lerConversa accepts the content. If the file exists but cannot be
            // opened, the conversation shows as empty, and the next save examines the file again
            // before replacing it.
            m_conferidos.remove(caminho);
            if (f.open(QIODevice::ReadOnly)) {
                if (auto lida = lerConversa(f.readAll())) {
                    conversa = *lida;
                    m_conferidos.insert(caminho);
                } else {
                    // Closed first, so that no open handle is held while the file is moved.
                    f.close();
                    guardarConversaIlegivel(*projeto, caminho);
                }
            }
        }
    } catch (const std::exception&) {
        // Every failure reads as an empty conversation.
    }
    projeto->mensagens = conversa;
    co_return;
}

void Projetos::guardarConversaIlegivel(const ProjetoLocal& projeto, const QString& caminho) {
    // Moved aside now, while nothing has been written: the empty conversation the person sees
    // next would otherwise replace it at the first save.
    QString copia = caminho;
    try {
        copia = guardarAparte(caminho, u"projetos"_s);
    } catch (const ErroArquivo& e) {
        // It stays where it is, and every write of it is refused until it can be moved
        // (gravarArquivo tries again): the notice names it there.
        anotarDiagnostico(u"projetos: a conversa ilegível de %1 ficou em \"%2\" (%3)"_s.arg(
            projeto.id, caminho, textoDoErro(e)));
    }
    AvisosPendentes::eu().publicar({.chave = u"aviso_conversa_ilegivel"_s,
                                    .valores = {{u"nome"_s, projeto.nome}, {u"copia"_s, copia}},
                                    .erro = true});
}
