/*
 * Lays out a scrolling column of three cards that publish a project to the website, to Google Play
 * and to the App Store. A card keeps its state in plain members and builds its whole body from
 * them, so a step of a job changes a member and redraws. The jobs are coroutines started from the
 * buttons: they hold their own copy of the project's pointer and test a guard before touching the
 * card after a suspension, since the card may be gone by then. The file and password dialogs
 * answer a waiting coroutine through a completer that several signals can finish.
 */
#include "telas/projeto/publicar.h"

#include "dados/compactacao_do_projeto.h"
#include "agente/lojas/lojas.h"
#include "base/assincrono.h"
#include "base/aviso_por_quadro.h"
#include "base/diagnostico.h"
#include "dados/projetos.h"
#include "dados/sincronizacao.h"
#include "maquina/maquina.h"
#include "nucleo/api.h"
#include "nucleo/cofre.h"
#include "nucleo/config_remota.h"
#include "nucleo/erro_api.h"
#include "nucleo/guardar.h"
#include "nucleo/sessao_app.h"
#include "nucleo/textos.h"
#include "plataforma/abrir_endereco.h"
#include "telas/comum/texto_de_tela.h"
#include "ui/controles/avisos.h"
#include "ui/controles/botao.h"
#include "ui/controles/campo_texto.h"
#include "ui/controles/cartao.h"
#include "ui/controles/controle.h"
#include "ui/controles/dialogo.h"
#include "ui/controles/icones.h"
#include "ui/controles/manter_foco.h"
#include "ui/controles/montar_tema.h"
#include "ui/controles/seletor_menu.h"
#include "ui/controles/selo.h"
#include "ui/controles/tema.h"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QRegularExpression>
#include <QVBoxLayout>

using namespace Qt::Literals::StringLiterals;

// Named rather than anonymous: the library is compiled in batches, and other screens have
// file-private views of the same names.
namespace publicar_detalhe {

constexpr int kLarguraMaxima = 720;

// ---- small views

QLabel* _textoPub(const QString& texto, EstiloDeTexto estilo, bool quebrar = true) {
    // Made without a parent: the layout that takes the label gives it one. Plain text format
    // matters because some of these texts are file names, where markup must not be interpreted.
    auto* l = new QLabel(texto);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(quebrar);
    estilo.aplicar(l);
    return l;
}

// A box drawn behind its children: a fill and a border.
class _CaixaPub : public QWidget {
public:
    _CaixaPub(qreal raio, std::function<std::pair<QColor, QColor>(const Cores&)> cores)
        : m_raio(raio), m_cores(std::move(cores)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const auto [fundo, borda] = m_cores(Tema::de(this));
        // The half-unit inset runs the border's path through pixel centres and keeps it inside the
        // widget: in a box 100 wide it goes from 0.5 to 99.5.
        pintarCaixa(p, QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), m_raio, fundo, borda);
    }

private:
    qreal m_raio;
    std::function<std::pair<QColor, QColor>(const Cores&)> m_cores;
};

// A stored credential: its state, its label and note, and the button that picks it.
class _LinhaCredencial : public _CaixaPub {
public:
    // The texts take their colours from `cores` once, here, while the box asks for its border at
    // each paint. A row therefore isn't recoloured in place: the card builds new rows when the
    // palette changes.
    _LinhaCredencial(const QString& rotulo, bool ok, const std::optional<QString>& nota,
                     std::function<void()> aoEscolher, const QString& nome, const Cores& cores)
        : _CaixaPub(11, [](const Cores& c) {
              return std::pair{QColor(Qt::transparent), c.linha};
          }) {
        setObjectName(nome);
        const Tipografia& tipos = Tipografia::de(cores);
        auto* linha = new QHBoxLayout(this);
        linha->setContentsMargins(14, 10, 10, 10);
        linha->setSpacing(12);
        linha->addWidget(ok ? new IconeDeTela(Icones::cadeado(), 15, &Cores::verde)
                            : new IconeDeTela(Icones::adicionarCirculo(), 15, &Cores::texto2));
        auto* textos = new QVBoxLayout;
        textos->setSpacing(2);
        textos->addWidget(_textoPub(rotulo, tipos[PapelDeTexto::tituloPequeno]));
        if (nota) {
            EstiloDeTexto mono = tipos[PapelDeTexto::rotuloPequeno];
            mono.familia = fonteDosControles(10.5, 400, true).family();
            mono.tamanho = 10.5;
            mono.peso = 400;
            mono.cor = cores.texto3;
            auto* l = _textoPub(*nota, mono, false);
            l->setObjectName(u"nota"_s);
            // One line, cut with an ellipsis at whatever width the row gets.
            l->setMinimumWidth(40);
            // Ignored takes the label's size hint out of the layout, so a long file name can't
            // widen the row, and replacing the text with a shorter cut doesn't change the width it
            // was cut for.
            l->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            m_nota = l;
            // The label holds the cut text, so the whole one is kept apart: when the row gets
            // wider, the cut is made again from here.
            m_textoDaNota = *nota;
            textos->addWidget(l);
        }
        linha->addLayout(textos, 1);
        auto* escolher = new Botao({.texto = T::x(u"escolher"_s),
                                    .aoTocar = std::move(aoEscolher),
                                    .tipo = TipoBotao::contorno,
                                    .compacto = true});
        escolher->setObjectName(u"escolher"_s);
        linha->addWidget(escolher, 0, Qt::AlignVCenter);
    }

protected:
    // Qt passes a resize to the widget's layout before this handler, so the label already has its
    // new width when the note is cut to it.
    void resizeEvent(QResizeEvent* e) override {
        _CaixaPub::resizeEvent(e);
        if (m_nota)
            m_nota->setText(m_nota->fontMetrics().elidedText(m_textoDaNota, Qt::ElideRight,
                                                             std::max(0, m_nota->width())));
    }

private:
    QLabel* m_nota = nullptr;
    QString m_textoDaNota;
};

// The live tail of a build: its last 5 kept lines, redrawn at most once per frame.
class _SaidaCurta : public _CaixaPub {
public:
    _SaidaCurta(ProcessoVivoPtr processo, const Cores& cores)
        : _CaixaPub(10,
                    [](const Cores& c) {
                        return std::pair{QColor(Qt::transparent), c.linha};
                    }),
          m_processo(std::move(processo)) {
        setObjectName(u"saida_curta"_s);
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(12, 10, 12, 10);
        m_texto = new QLabel;
        m_texto->setObjectName(u"texto"_s);
        m_texto->setTextFormat(Qt::PlainText);
        // Each output line on one line of its own, cut at the box's edge.
        m_texto->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Minimum);
        m_texto->setFont(fonteDosControles(11, 400, true));
        QPalette pal = m_texto->palette();
        pal.setColor(QPalette::WindowText, cores.texto2);
        m_texto->setPalette(pal);
        l->addWidget(m_texto);
        auto* quadro = new AvisoPorQuadro(this);
        connect(m_processo.get(), &ProcessoVivo::fluxo, quadro, &AvisoPorQuadro::marcar);
        // The end marks the notifier as well, so the text is read once more after the process is
        // over.
        connect(m_processo.get(), &ProcessoVivo::terminou, quadro, &AvisoPorQuadro::marcar);
        connect(quadro, &AvisoPorQuadro::avisou, this, &_SaidaCurta::_ler);
        // Read at once, for a process that already has output before the first signal reaches this
        // view.
        _ler();
    }

private:
    void _ler() {
        QStringList linhas = m_processo->linhas();
        // A chunk ending in a newline leaves an empty last entry: not a line of output.
        while (!linhas.isEmpty() && linhas.constLast().isEmpty())
            linhas.removeLast();
        // With 12 lines the start is 7, which leaves the last 5. With 3 it is -2, and a negative
        // start without a length gives the whole list, so short outputs need no case of their own.
        m_texto->setText(linhas.isEmpty() ? u"…"_s : linhas.mid(linhas.size() - 5).join(u'\n'));
    }

    ProcessoVivoPtr m_processo;
    QLabel* m_texto;
};

// The error of a card's last attempt.
class _Erro : public _CaixaPub {
public:
    _Erro(const QString& texto, const Cores& cores)
        : _CaixaPub(10, [](const Cores& c) {
              return std::pair{c.vermelhoSuave, comOpacidade(c.vermelho, 0.3)};
          }) {
        setObjectName(u"erro"_s);
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(12, 10, 12, 10);
        auto* rotulo = new QLabel(texto);
        rotulo->setObjectName(u"texto"_s);
        rotulo->setTextFormat(Qt::PlainText);
        rotulo->setWordWrap(true);
        // Lets the message be selected and copied. It can be a build's own output, which is also
        // why the label shows plain text.
        rotulo->setTextInteractionFlags(Qt::TextSelectableByMouse);
        rotulo->setFont(fonteDosControles(11, 400, true));
        QPalette pal = rotulo->palette();
        pal.setColor(QPalette::WindowText, cores.vermelho);
        rotulo->setPalette(pal);
        l->addWidget(rotulo);
    }
};

// The text of a failure a card's table does not list, written once to the diagnostic log.
QString _falhaInesperada(const char* what) {
    // The detail goes to the log and the caller gets the general text, so `what` never reaches the
    // screen through here.
    anotarDiagnostico(u"publicar: "_s + QString::fromUtf8(what));
    return T::x(u"erro_geral"_s);
}

// The text of a store failure both app stores can give.
QString _textoDoErroDaLoja(const ErroLoja& e) {
    // A code without a text of its own falls through to the detail the failure carries, then to
    // the general text: `build_falhou` with a last line of output shows that line, and without one
    // shows the general text.
    if (e.codigo() == u"sem_credencial"_s)
        return T::x(u"pub_falta"_s);
    if (e.codigo() == u"sem_ferramenta"_s)
        return T::x(u"maq_falta"_s) + u": "_s + e.detalhe();
    return e.detalhe().isEmpty() ? T::x(u"erro_geral"_s) : e.detalhe();
}

// The whole text of a picked file, as UTF-8.
QString _lerTextoPub(const QString& caminho) {
    QFile f(caminho);
    if (!f.open(QIODevice::ReadOnly))
        throw ErroArquivo(u"leitura"_s, caminho + u": "_s + f.errorString());
    // Bytes that aren't valid UTF-8 become replacement characters, so this suits text files such
    // as a JSON key, and not binary ones. The keystore doesn't come through here: its card stores
    // the path.
    return QString::fromUtf8(f.readAll());
}

// ---- the cards

// What the three cards share: the card's frame, a body rebuilt from the card's state when it
// changes (the keyboard focus kept on the control of the same name), and the palette.
class _CartaoDePublicar : public QWidget {
public:
    _CartaoDePublicar(PainelPublicar* painel, const QString& nome)
        : m_painel(painel), m_projeto(painel->projeto()) {
        setObjectName(nome);
        // Never squeezed below what it asks for: the panel scrolls instead.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
        auto* l = new QVBoxLayout(this);
        l->setContentsMargins(0, 0, 0, 0);
        // Stays for the card's whole life inside the frame; the bodies that redesenhar() makes
        // come and go in its layout.
        m_recheio = new QWidget;
        auto* r = new QVBoxLayout(m_recheio);
        r->setContentsMargins(0, 0, 0, 0);
        l->addWidget(new Cartao({.filho = m_recheio, .recuo = QMargins(18, 18, 18, 18)}));
    }

    // Builds the body again from the state; nothing before the card is first shown.
    void redesenhar() {
        // A coroutine may finish before the card is shown. It then leaves its result in the
        // members, and the first show draws it. The test also keeps the constructors of the cards
        // from reaching the virtual montar().
        if (!m_montado)
            return;
        // Declared first so that it spans the whole swap: the focused control belongs to the old
        // body, and the new one is in the layout when this goes out of scope. Controls that should
        // keep the focus need the same object name in both bodies.
        ManterFoco foco(this);
        // Has to run while the old controls exist and before montar() reads the members it fills.
        antesDeRedesenhar();
        auto* novo = new QWidget;
        auto* coluna = new QVBoxLayout(novo);
        coluna->setContentsMargins(0, 0, 0, 0);
        coluna->setSpacing(12);
        const Cores& cores = Tema::de(this);
        montar(coluna, cores, Tipografia::de(cores));
        if (m_corpo) {
            // Possibly inside a handler of one of its buttons: deleted once that returns.
            m_corpo->hide();
            // Leaves the card's layout and child tree now, although the deletion comes later, so
            // the old body and its object names are out of the way when the new one goes in.
            m_corpo->setParent(nullptr);
            m_corpo->deleteLater();
        }
        m_corpo = novo;
        m_recheio->layout()->addWidget(novo);
    }

protected:
    virtual void montar(QVBoxLayout* coluna, const Cores& cores, const Tipografia& tipos) = 0;
    // Reads what the controls hold into the state before they go.
    virtual void antesDeRedesenhar() {}

    // The title row: icon, title, and the badge when there is one.
    QHBoxLayout* cabecalho(const QIcon& icone, const QString& titulo, const Tipografia& tipos) {
        // The row is handed back open: the caller adds its badge, if any, and then the stretch
        // that keeps everything to the left.
        auto* linha = new QHBoxLayout;
        linha->setSpacing(10);
        linha->addWidget(new IconeDeTela(icone, 20, &Cores::texto));
        linha->addWidget(_textoPub(titulo, tipos[PapelDeTexto::tituloMedio], false));
        return linha;
    }
    QLabel* descricao(const QString& texto, const Cores& cores, const Tipografia& tipos) {
        EstiloDeTexto e = tipos[PapelDeTexto::corpoMedio];
        e.cor = cores.texto2;
        return _textoPub(texto, e);
    }

    // Picks a file of `tipo` and keeps its whole text in the vault under `chave`, then
    // `conferir` reads the card's state again; `falhou` shows why a file could not be read or
    // kept. Nothing happens when nothing was picked or the card went away.
    QCoro::Task<> guardarArquivoNoCofre(QString tipo, QStringList extensoes, QString chave,
                                        std::function<QCoro::Task<>()> conferir,
                                        std::function<void(const QString&)> falhou) {
        // The guard is taken before the first suspension, while the card is certainly there, and
        // tested after each one. The parameters come by value because the coroutine's frame must
        // keep them while it waits; references to the caller's temporaries would dangle.
        auto vivo = guarda(this);
        if (!m_painel)
            co_return;
        const std::optional<QString> caminho =
            co_await m_painel->escolherArquivo(this, tipo, extensoes);
        if (!caminho || !vivo)
            co_return;
        // A file that can't be read and a vault that can't be written end in the same handler. It
        // leaves without calling `conferir`, so the card goes on showing the credential state it
        // had.
        try {
            co_await Cofre::gravar(chave, _lerTextoPub(*caminho));
        } catch (const std::exception& e) {
            if (vivo)
                falhou(_falhaInesperada(e.what()));
            co_return;
        }
        if (vivo)
            co_await conferir();
    }

    bool event(QEvent* e) override {
        // The body's labels got their colours when they were made, so a palette change is applied
        // by making them again.
        if (e->type() == EventoDeTema::tipo())
            redesenhar();
        return QWidget::event(e);
    }
    void showEvent(QShowEvent* e) override {
        QWidget::showEvent(e);
        // Later shows keep the body that is there. The flag goes up first because redesenhar()
        // returns at once while it is down.
        if (!m_montado) {
            m_montado = true;
            redesenhar();
        }
    }

    QPointer<PainelPublicar> m_painel;
    ProjetoLocalPtr m_projeto;

private:
    QWidget* m_recheio;
    QPointer<QWidget> m_corpo;
    bool m_montado = false;
};

// -- the website

class _PublicarWeb : public _CartaoDePublicar {
public:
    explicit _PublicarWeb(PainelPublicar* painel) : _CartaoDePublicar(painel, u"publicar_web"_s) {
        // The field starts with the subdomain stored in the project, or with what the project's
        // name gives when none is stored.
        _sub = m_projeto->subdominio.value_or(Projetos::pastaDoNome(m_projeto->nome));
    }

    static bool enderecoValido(const QString& endereco) {
        // Accepts one character, or 3 to 40 with a letter or digit at both ends: "loja-1" passes,
        // "-loja" and "loja-" don't. The double hyphen is refused apart, since the pattern alone
        // would let "a--b" through. Capitals fail, so callers lower the text first.
        static const QRegularExpression formato(u"^[a-z0-9]([a-z0-9-]{1,38}[a-z0-9])?$"_s);
        return formato.match(endereco).hasMatch() && !endereco.contains(u"--"_s);
    }

protected:
    void montar(QVBoxLayout* coluna, const Cores& cores, const Tipografia& tipos) override {
        const QString dominio = ConfigRemota::atual().dominioApps();
        auto* topo = cabecalho(Icones::globo(), T::x(u"pub_web"_s), tipos);
        // The badge and the button that opens the site hang on the same stored address, so both
        // appear with the redraw that follows the first publication.
        if (m_projeto->urlPublicada) {
            auto* selo = new Selo({.texto = u"no ar"_s, .cor = CorSelo::verde});
            selo->setObjectName(u"no_ar"_s);
            topo->addWidget(selo);
        }
        topo->addStretch();
        coluna->addLayout(topo);
        coluna->addWidget(
            descricao(T::x(u"pub_web_texto"_s, {{u"marca"_s, ConfigRemota::atual().marca()},
                                                {u"url"_s, u"<nome>."_s + dominio}}),
                      cores, tipos));

        auto* endereco = new QHBoxLayout;
        endereco->setSpacing(8);
        m_campo = new CampoTexto({.rotulo = T::x(u"pub_sub"_s),
                                  .texto = _sub,
                                  .mono = true,
                                  .erro = _erro.value_or(QString()),
                                  .aoEnviar = [this](const QString&) { _tocar(); }});
        m_campo->setObjectName(u"pub_sub"_s);
        // Each edit goes back to `_sub` as it is typed, which is why this card needs no
        // antesDeRedesenhar(): a redraw during a job makes the new field from what was last typed.
        connect(m_campo->controle(), &QLineEdit::textChanged, this,
                [this](const QString& t) { _sub = t; });
        endereco->addWidget(m_campo, 1);
        auto* sufixo = new QLabel(u"."_s + dominio);
        sufixo->setTextFormat(Qt::PlainText);
        sufixo->setFont(fonteDosControles(12.5, 400, true));
        QPalette pal = sufixo->palette();
        pal.setColor(QPalette::WindowText, cores.texto3);
        sufixo->setPalette(pal);
        // Lowered to line up with the input under the field's label.
        sufixo->setContentsMargins(0, 36, 0, 0);
        endereco->addWidget(sufixo, 0, Qt::AlignTop);
        coluna->addLayout(endereco);

        auto* botoes = new QHBoxLayout;
        botoes->setSpacing(8);
        // The label is the running step when there is one. A job reports progress by setting
        // `_etapa` and redrawing, and the usual label returns when _parar() empties it.
        auto* acao = new Botao({.texto = _etapa.value_or(T::x(u"pub_web_acao"_s)),
                                .aoTocar = [this] { _tocar(); },
                                .tipo = TipoBotao::aurora,
                                .icone = Icones::foguete(),
                                .carregando = _ocupado});
        acao->setObjectName(u"pub_web_acao"_s);
        botoes->addWidget(acao);
        if (m_projeto->urlPublicada) {
            auto* abrir = new Botao({.texto = T::x(u"abrir"_s),
                                     .aoTocar = [this] { _abrir(); },
                                     .tipo = TipoBotao::contorno});
            abrir->setObjectName(u"abrir"_s);
            botoes->addWidget(abrir);
        }
        botoes->addStretch();
        coluna->addLayout(botoes);
    }

private:
    void _tocar() {
        // The button and Enter in the field both come here, so the running job is checked in this
        // one place and a second press starts nothing.
        if (_ocupado)
            return;
        rodarSolto(_publicar(), u"publicar"_s);
    }

    // The address comes from the service: only a web address is handed to the browser.
    void _abrir() {
        const QUrl url(m_projeto->urlPublicada.value_or(QString()));
        if (url.isValid() && (url.scheme() == u"https"_s || url.scheme() == u"http"_s))
            Plataforma::abrirEndereco(url);
    }

    // The common end of a job whose card is still there, whether it worked, failed or was refused
    // before it began. Called without an error it also clears the one shown before.
    void _parar(std::optional<QString> erro) {
        _ocupado = false;
        _etapa.reset();
        _erro = std::move(erro);
        redesenhar();
    }

    // Codes with no text here end in the general text followed by the code, and by the status when
    // it is 1 or more: "geral" with status 0 adds "(geral)", with status 503 it adds "(geral ·
    // 503)".
    static QString _textoDoErroApi(const ErroApi& e) {
        const QString c = e.codigo();
        if (c == u"rede"_s || e.grandeDemais())
            return T::x(chaveDoErroDoServico(e));
        if (c == u"recurso"_s)
            return T::x(u"modo_chave_limite"_s);
        if (c == u"em_uso"_s)
            return T::x(u"pub_sub_usado"_s);
        // One code covers two cases, told apart by `motivo` in the answer's body: `sem_index` is
        // about the site's content, and any other reason is shown as a badly formed address.
        if (c == u"campo"_s)
            return T::x(e.corpo().value(u"motivo"_s).toString() == u"sem_index"_s
                            ? u"pub_sem_index"_s
                            : u"pub_sub_formato"_s);
        if (c == u"grande"_s)
            return T::x(u"pub_grande"_s);
        if (c == u"sem_versao"_s)
            return T::x(u"pub_sem_versao"_s);
        if (c == u"copia_sem_visual"_s)
            return T::x(u"pub_erro_copia"_s);
        if (c == u"nao_encontrado"_s)
            return T::x(u"erro_geral"_s);
        QString r = T::x(u"erro_geral"_s) + u" ("_s + c;
        if (e.status() >= 1)
            r += u" · "_s + QString::number(e.status());
        return r + u')';
    }

    // The order keeps the costly steps last: the project gets its id at the site, the address is
    // checked, and then come the build, the packing, the upload and the publication. A taken
    // address thus ends the job before anything is built. The version is uploaded before the call
    // that puts it on the address.
    QCoro::Task<> _publicar() {
        auto vivo = guarda(this);
        // Entry by key is turned away before any state changes or any request goes out.
        if (SessaoApp::eu().modoEntrada() == ModoEntrada::chave) {
            _parar(T::x(u"modo_chave_limite"_s));
            co_return;
        }
        // A cleaned copy is checked and sent, while `_sub` keeps what was typed: " Minha-Loja "
        // goes out as "minha-loja".
        const QString endereco = _sub.trimmed().toLower();
        if (!enderecoValido(endereco)) {
            _parar(T::x(u"pub_sub_formato"_s));
            co_return;
        }
        // Raised before the first suspension, so no press can get past _tocar() in between.
        _ocupado = true;
        _erro.reset();
        _etapa = T::x(u"pub_web_acao"_s);
        redesenhar();

        // The job's own hold on the project: the upload, the publication and the saving go on with
        // it after the card and its member are gone.
        const ProjetoLocalPtr projeto = m_projeto;
        std::optional<QString> falha;
        try {
            co_await Sincronizacao::garantirNoSite(projeto);
            // A project still without an id after that call counts as a failure, so the id is read
            // below only when it is there.
            if (!projeto->idSite)
                throw ErroApi(u"geral"_s, 0);
            const qint64 id = *projeto->idSite;
            const VerificacaoSubdominio v = co_await Api::verificarSubdominio(id, endereco);
            if (!v.livre) {
                if (!vivo)
                    co_return;
                // A suggested address replaces the typed one, so the next press tries it, while
                // the error still tells why the first was refused.
                if (v.sugestao)
                    _sub = *v.sugestao;
                _parar(T::x(v.motivo == u"em_uso"_s ? u"pub_sub_usado"_s : u"pub_sub_formato"_s));
                co_return;
            }
            // From here on the work doesn't depend on the card: closing the panel stops the
            // redraws and not the publication.
            if (vivo) {
                _etapa = u"npm run build"_s;
                redesenhar();
            }
            const std::optional<QString> dist = co_await Lojas::compilarWeb(*projeto);
            // An empty result joins the ErroLoja handler below. It carries no detail, so the text
            // shown is the general one.
            if (!dist)
                throw ErroLoja(u"build_falhou"_s);
            // Deflating the project takes seconds near the zip's cap: it runs off the window's
            // thread while the button counts the share done.
            if (vivo)
                _mostrarCompactacao(0);
            // Named, not made inside the co_await (GCC 12 destroys such a temporary twice). It
            // reads the frame's guard by reference: it is only called while this frame awaits.
            auto progresso = [this, &vivo](double feito) {
                // The share comes as a fraction and is cut to a whole figure: 0.427 gives 42.
                // Nearby shares give the same figure, which _mostrarCompactacao() then doesn't
                // draw again.
                if (vivo)
                    _mostrarCompactacao(int(feito * 100));
            };
            // The zip is made from the project's folder. `dist` isn't used past the test above,
            // where it shows that the build gave a result.
            const QByteArray zip =
                co_await CompactacaoDoProjeto::compactarProjeto(projeto->pasta, progresso);
            if (vivo) {
                _etapa = T::x(u"sinc_enviar"_s);
                redesenhar();
            }
            co_await Api::enviarVersao(id, zip);
            const Publicacao publicada = co_await Api::publicarNoSite(id, endereco);
            // What the service answered is stored, and not the address that was asked for, so the
            // project records what is really on the air.
            projeto->subdominio = publicada.subdominio;
            projeto->urlPublicada = publicada.url;
            // Saved before the guard is tested, so a publication that ends after the panel was
            // closed is still recorded.
            co_await Projetos::eu().salvar(projeto);
            if (!vivo)
                co_return;
            // Set before _parar(), whose redraw makes the field from it.
            _sub = publicada.subdominio;
            _parar(std::nullopt);
            Avisos::mostrar(this, publicada.url);
            co_return;
        } catch (const ErroLoja& e) {
            // A failed build shows the detail it brought, or the general text. Any other code from
            // the build step is shown as something missing on the machine.
            falha = e.codigo() == u"build_falhou"_s
                        ? (e.detalhe().isEmpty() ? T::x(u"erro_geral"_s) : e.detalhe())
                        : T::x(u"maq_falta"_s);
        } catch (const ErroApi& e) {
            falha = _textoDoErroApi(e);
        } catch (const Erro& e) {
            // The upload's own failures are plain Erro: "rede", or an answer too large.
            falha = e.codigo() == u"rede"_s || foiGrandeDemais(e) ? T::x(chaveDoErroDoServico(e))
                                                                  : _falhaInesperada(e.what());
        } catch (const std::exception& e) {
            falha = _falhaInesperada(e.what());
        }
        if (vivo)
            _parar(falha);
    }

    // The packing's share done on the action button, redrawn only when the figure changes.
    void _mostrarCompactacao(int porCento) {
        const QString texto = T::x(u"pub_compactando"_s, {{u"pct"_s, QString::number(porCento)}});
        // A redraw builds the whole body again, so a figure already on the button is worth
        // skipping.
        if (_etapa == texto)
            return;
        _etapa = texto;
        redesenhar();
    }

    QString _sub;
    std::optional<QString> _etapa;
    std::optional<QString> _erro;
    bool _ocupado = false;
    QPointer<CampoTexto> m_campo;
};

// -- Google Play

QString _textoDoErroDaPlay(const ErroLoja& e) {
    // The codes this card words itself are settled first and the rest go to the table shared with
    // the App Store card. A code that both stores can give belongs there.
    const QString c = e.codigo();
    if (c == u"sem_permissao_no_app"_s)
        return u"A conta de serviço não foi convidada neste app na Play Console (a permissão é "
               u"por app)."_s;
    if (c == u"app_nao_existe"_s)
        return u"Este app não existe nessa conta de desenvolvedor."_s;
    if (c == u"sem_aab"_s)
        return T::x(u"pub_aab_texto"_s);
    return _textoDoErroDaLoja(e);
}

// Removes the signing password file; a failure is only written to the diagnostic log.
QCoro::Task<> _apagarAssinatura(ProjetoLocalPtr projeto) {
    // Lets no standard exception out: the jobs await this between their work and the report of its
    // result, and a throw here would skip that report. The project comes by value so that it lasts
    // through the suspension.
    try {
        co_await Lojas::apagarAssinatura(*projeto);
    } catch (const std::exception& e) {
        anotarDiagnostico(u"publicar: "_s + QString::fromUtf8(e.what()));
    }
}

// Two jobs share `ocupado`, `etapa` and `erro`, so one runs at a time: _compilar() makes a bundle
// and _enviar() sends the newest one found. Nothing is passed from one to the other. The bundle is
// looked up in the project again, so one built outside this card serves as well.
class _PublicarAndroid : public _CartaoDePublicar {
public:
    explicit _PublicarAndroid(PainelPublicar* painel)
        : _CartaoDePublicar(painel, u"publicar_android"_s) {
        // A bundle is built by a process of the registry (this card's, the terminal's, the
        // agent's): when one ends, the badge and the send button may change. Output chunks
        // also notify the registry, so only a change in the running count looks again.
        auto* quadro = new AvisoPorQuadro(this);
        connect(&Maquina::eu(), &Maquina::mudou, quadro, &AvisoPorQuadro::marcar);
        connect(quadro, &AvisoPorQuadro::avisou, this, [this] {
            const qsizetype rodando = Maquina::eu().rodando().size();
            // A process that starts changes the count too. That costs one more look, which redraws
            // only when the bundle found is another.
            if (rodando != m_rodando) {
                m_rodando = rodando;
                _reverPacote();
            }
        });
        // Taken now so that processes already running aren't seen as a change by the first notice.
        m_rodando = Maquina::eu().rodando().size();
        rodarSolto(_conferir(), u"publicar"_s);
    }

protected:
    // Looked up again at every redraw.
    void antesDeRedesenhar() override { _lerPacote(); }

    // ActivationChange comes both when the window gains and when it loses the focus;
    // isActiveWindow() keeps the first. The event then goes on to the base class, which needs it
    // for the palette.
    bool event(QEvent* e) override {
        // Back from another window (a build in the person's own terminal): look again.
        if (e->type() == QEvent::ActivationChange && isActiveWindow())
            _reverPacote();
        return _CartaoDePublicar::event(e);
    }

    void montar(QVBoxLayout* coluna, const Cores& cores, const Tipografia& tipos) override {
        auto* topo = cabecalho(Icones::android(), T::x(u"pub_android"_s), tipos);
        if (_aab) {
            auto* selo = new Selo({.texto = u".aab"_s, .cor = CorSelo::verde, .mono = true});
            selo->setObjectName(u"aab"_s);
            topo->addWidget(selo);
        }
        topo->addStretch();
        coluna->addLayout(topo);
        coluna->addWidget(descricao(T::x(u"pub_aab_texto"_s), cores, tipos));

        std::optional<QString> notaKeystore;
        // The row shows the file's name while the full path stays in `keystore`:
        // "/casa/chaves/app.jks" appears as "app.jks".
        if (keystore)
            notaKeystore = QFileInfo(*keystore).fileName();
        coluna->addWidget(new _LinhaCredencial(
            T::x(u"pub_chave_upload"_s), keystore.has_value(), notaKeystore,
            [this] { rodarSolto(_escolherKeystore(), u"publicar"_s); }, u"keystore"_s, cores));
        coluna->addWidget(new _LinhaCredencial(
            T::x(u"pub_conta_play"_s), temConta,
            temConta ? std::optional(T::x(u"pub_guardado"_s)) : std::nullopt,
            [this] { rodarSolto(_escolherSa(), u"publicar"_s); }, u"conta_play"_s, cores));

        auto* linha = new QHBoxLayout;
        linha->setSpacing(8);
        // The first text is the entry's value and has to match _valorDaFaixa(), which marks the
        // current entry and which _escolherFaixa() uses to turn a choice back into a track.
        const auto item = [](const char* valor, const char* titulo, const char* trilha) {
            return ItemMenu{QString::fromLatin1(valor),
                            T::x(QString::fromLatin1(titulo)),
                            QString::fromLatin1(trilha),
                            {}};
        };
        auto* menu =
            new SeletorMenu({.valor = _valorDaFaixa(faixa),
                             .itens = {item("interna", "pub_faixa_interna", "internal"),
                                       item("fechada", "pub_faixa_fechada", "alpha"),
                                       item("aberta", "pub_faixa_aberta", "beta"),
                                       item("producao", "pub_faixa_producao", "production")},
                             .aoMudar = [this](const QString& v) { _escolherFaixa(v); },
                             .icone = Icones::camadas(),
                             .compacto = true});
        menu->setObjectName(u"faixa"_s);
        linha->addWidget(menu);
        linha->addStretch();
        // Both jobs raise `ocupado`, so the build is recognised by its step text and the busy
        // state lands on the button that was pressed. _compilar() must keep setting this same
        // text.
        const bool compilando = ocupado && etapa == T::x(u"pub_aab"_s);
        auto* compilar =
            new Botao({.texto = T::x(u"pub_aab"_s),
                       .aoTocar = ocupado ? std::function<void()>() : [this] { _tocarCompilar(); },
                       .tipo = TipoBotao::contorno,
                       .carregando = compilando});
        compilar->setObjectName(u"pub_aab"_s);
        linha->addWidget(compilar);
        // Sending needs a bundle, a stored account and no job running. When one of them is missing
        // the button gets an empty function, so a press has nothing to call.
        auto* enviar = new Botao({.texto = ocupado && etapa ? *etapa : T::x(u"pub_enviar_play"_s),
                                  .aoTocar = !ocupado && _aab && temConta
                                                 ? std::function<void()>([this] { _tocarEnviar(); })
                                                 : std::function<void()>(),
                                  .tipo = TipoBotao::aurora,
                                  .carregando = ocupado && !compilando});
        enviar->setObjectName(u"pub_enviar_play"_s);
        linha->addWidget(enviar);
        coluna->addLayout(linha);

        // The process stays in the member after its build, so the pointer alone doesn't decide:
        // its exit code is what takes the tail away.
        if (processo && !processo->exitCode())
            coluna->addWidget(new _SaidaCurta(processo, cores));
        if (erro)
            coluna->addWidget(new _Erro(*erro, cores));
    }

private:
    static QString _valorDaFaixa(FaixaPlay f) {
        switch (f) {
        case FaixaPlay::interna:
            return u"interna"_s;
        case FaixaPlay::fechada:
            return u"fechada"_s;
        case FaixaPlay::aberta:
            return u"aberta"_s;
        case FaixaPlay::producao:
            return u"producao"_s;
        }
        // Reached by a value that none of the cases names; it gives the text of the track a new
        // card starts with.
        return u"interna"_s;
    }

    // Goes back from text to track by trying each one through _valorDaFaixa(). A text that matches
    // none leaves the track as it was.
    void _escolherFaixa(const QString& valor) {
        for (FaixaPlay f :
             {FaixaPlay::interna, FaixaPlay::fechada, FaixaPlay::aberta, FaixaPlay::producao})
            if (_valorDaFaixa(f) == valor)
                faixa = f;
        _lerPacote();
        redesenhar();
    }

    // The newest bundle, looked up now: never while drawing.
    void _lerPacote() { _aab = Lojas::acharAab(*m_projeto); }
    // Redraws when the newest bundle is another than the one shown.
    void _reverPacote() {
        // Compares without storing. The redraw looks the bundle up once more through
        // antesDeRedesenhar(), and that is what updates `_aab`.
        if (Lojas::acharAab(*m_projeto) != _aab)
            redesenhar();
    }

    // Brings the card in line with what is stored: whether the vault has the account, and the
    // keystore's path. It runs when the card is made and again after either credential is picked,
    // so the pickers store their value and leave the members to it.
    QCoro::Task<> _conferir() {
        auto vivo = guarda(this);
        const bool conta = co_await Cofre::tem(u"play_service_account"_s);
        if (!vivo)
            co_return;
        temConta = conta;
        const QString caminho = Guardar::texto(u"keystore_caminho"_s);
        keystore = caminho.isEmpty() ? std::nullopt : std::optional(caminho);
        _lerPacote();
        redesenhar();
    }

    QCoro::Task<> _escolherKeystore() {
        auto vivo = guarda(this);
        if (!m_painel)
            co_return;
        // Built apart: GCC 12 cannot keep a braced list alive across the suspension.
        const QStringList extensoes{u"jks"_s, u"keystore"_s, u"p12"_s};
        const std::optional<QString> caminho =
            co_await m_painel->escolherArquivo(this, u"Keystore"_s, extensoes);
        if (!caminho || !vivo)
            co_return;
        // The path is stored, and not the file's content, so the file has to stay where it was
        // picked from.
        co_await Guardar::definirTexto(u"keystore_caminho"_s, *caminho);
        if (!vivo)
            co_return;
        const std::optional<QString> senha = co_await pedirSenhaDoKeystore(this);
        // Cancelling or leaving the password empty writes nothing: the path stored above stands,
        // and so does whatever password the vault already had.
        if (senha && !senha->isEmpty())
            co_await Cofre::gravar(u"keystore_senha"_s, *senha);
        if (vivo)
            co_await _conferir();
    }

    QCoro::Task<> _escolherSa() {
        // Hands back the helper's task, whose frame keeps these texts and lambdas while it waits.
        // The lambdas may use `this` without a guard of their own because the helper tests its
        // guard before calling either.
        return guardarArquivoNoCofre(
            u"JSON"_s, {u"json"_s}, u"play_service_account"_s, [this] { return _conferir(); },
            [this](const QString& falha) {
                erro = falha;
                redesenhar();
            });
    }

    void _tocarCompilar() {
        if (!ocupado)
            rodarSolto(_compilar(), u"publicar"_s);
    }
    void _tocarEnviar() {
        if (!ocupado)
            rodarSolto(_enviar(), u"publicar"_s);
    }

    // Ends either job in one redraw. The bundle is looked up here as well, since a build may have
    // just made one and _compilar() names it right after.
    void _fim(std::optional<QString> novoErro) {
        ocupado = false;
        etapa.reset();
        erro = std::move(novoErro);
        _lerPacote();
        redesenhar();
    }

    // With a keystore picked, the signing file is written before the build starts and removed as
    // soon as it ends, before the result is looked at or the guard tested. Without a keystore, no
    // signing file is written.
    QCoro::Task<> _compilar() {
        auto vivo = guarda(this);
        ocupado = true;
        erro.reset();
        etapa = T::x(u"pub_aab"_s);
        redesenhar();

        const ProjetoLocalPtr projeto = m_projeto;
        // Copied before the first suspension, because the member may change or go away with the
        // card while the build runs.
        const std::optional<QString> caminho = keystore;
        bool assinou = false;
        std::optional<int> codigo;
        ProcessoVivoPtr proc;
        std::exception_ptr falha;
        try {
            if (caminho) {
                // Set before the call, so that a write which fails halfway is cleaned up too.
                assinou = true;
                co_await Lojas::escreverAssinatura(
                    *projeto, Guardar::texto(u"keystore_alias"_s, u"upload"_s), *caminho);
            }
            proc = co_await Lojas::compilarAab(*projeto);
            if (vivo) {
                // Handing the process to the card puts its live output in the body from the next
                // redraw.
                processo = proc;
                redesenhar();
            }
            codigo = co_await proc->saida();
        } catch (...) {
            // C++ doesn't allow co_await inside a handler, so the exception is kept, the signing
            // file is removed, and the exception is thrown again below to choose its text by type.
            falha = std::current_exception();
        }
        // The password file lives only while the build needs it, whatever happened.
        if (assinou)
            co_await _apagarAssinatura(projeto);
        if (!vivo)
            co_return;
        if (falha) {
            try {
                std::rethrow_exception(falha);
            } catch (const ErroLoja& e) {
                _fim(_textoDoErroDaPlay(e));
            } catch (const std::exception& e) {
                _fim(_falhaInesperada(e.what()));
            }
            co_return;
        }
        // With `falha` empty the block above ran to its end, so the exit code has a value here.
        // Any code but 0 is a failed build, explained by the last 4 lines of its output.
        if (*codigo != 0) {
            const QString ultimas = proc->ultimasLinhas(4);
            _fim(ultimas.isEmpty() ? T::x(u"erro_geral"_s) : ultimas);
            co_return;
        }
        _fim(std::nullopt);
        // _fim() has just looked the bundle up, so the notice names the one found now, or the
        // action when there is none.
        Avisos::mostrar(this, _aab.value_or(T::x(u"pub_aab"_s)));
    }

    QCoro::Task<> _enviar() {
        auto vivo = guarda(this);
        const ProjetoLocalPtr projeto = m_projeto;
        // Looked up afresh, as the project's files may have changed since the card last read them.
        const std::optional<QString> aab = Lojas::acharAab(*projeto);
        const std::optional<QString> pacote = Lojas::pacoteAndroid(*projeto);
        if (!aab || !pacote) {
            // With a bundle but no package name, the error names the build setting the name comes
            // from; without a bundle it says how to get one.
            erro = aab ? u"applicationId"_s : T::x(u"pub_aab_texto"_s);
            _lerPacote();
            redesenhar();
            co_return;
        }
        ocupado = true;
        erro.reset();
        redesenhar();
        // The progress function holds this pointer by value and nothing of the frame, so a call
        // that comes after the card is gone finds it null and does nothing.
        const QPointer<_PublicarAndroid> cartao(this);
        auto progresso = [cartao](const QString& texto) {
            if (cartao) {
                cartao->etapa = texto;
                cartao->redesenhar();
            }
        };
        std::optional<QString> falha;
        std::optional<qint64> versao;
        try {
            // No suspension comes before this call, so `faixa` is read from a card that is
            // certainly there. A change of track during the sending doesn't reach this job.
            versao = co_await Lojas::enviarParaPlay(progresso, *aab, faixa, *pacote);
        } catch (const ErroLoja& e) {
            falha = _textoDoErroDaPlay(e);
        } catch (const std::exception& e) {
            falha = _falhaInesperada(e.what());
        }
        // Stands before the guard's test, so it runs whether the sending worked or not and whether
        // the card is still there or not.
        co_await _apagarAssinatura(projeto);
        if (!vivo)
            co_return;
        _fim(falha);
        if (versao)
            Avisos::mostrar(this, *pacote + u" · "_s + QString::number(*versao));
    }

    // Kept only in the card: a new panel starts on this track again, whatever was chosen before.
    FaixaPlay faixa = FaixaPlay::interna;
    bool temConta = false;
    std::optional<QString> keystore;
    std::optional<QString> etapa;
    std::optional<QString> erro;
    bool ocupado = false;
    ProcessoVivoPtr processo;
    std::optional<QString> _aab;
    qsizetype m_rodando = 0;
};

// -- App Store

class _PublicarIos : public _CartaoDePublicar {
public:
    // A single job saves the key's two ids, finds or builds the .ipa and sends it. The ids live in
    // the text fields while a body is shown and pass through the members from one body to the
    // next.
    explicit _PublicarIos(PainelPublicar* painel) : _CartaoDePublicar(painel, u"publicar_ios"_s) {
        rodarSolto(_conferir(), u"publicar"_s);
    }

protected:
    void antesDeRedesenhar() override {
        // The fields are about to be destroyed, so their text is saved first. A null pointer,
        // before the first body or after _conferir() clears it, leaves the member as it is.
        if (m_keyId)
            keyId = m_keyId->texto();
        if (m_issuerId)
            issuerId = m_issuerId->texto();
    }

    void montar(QVBoxLayout* coluna, const Cores& cores, const Tipografia& tipos) override {
        auto* topo = cabecalho(Icones::apple(), T::x(u"pub_ios"_s), tipos);
        topo->addStretch();
        coluna->addLayout(topo);
        coluna->addWidget(descricao(T::x(u"pub_ios_texto"_s), cores, tipos));
        coluna->addWidget(new _LinhaCredencial(
            T::x(u"pub_asc"_s), temChave,
            temChave ? std::optional(T::x(u"pub_guardado"_s)) : std::nullopt,
            [this] { rodarSolto(_escolherChave(), u"publicar"_s); }, u"chave_asc"_s, cores));
        auto* campos = new QHBoxLayout;
        campos->setSpacing(12);
        m_keyId = new CampoTexto({.rotulo = u"Key ID"_s, .texto = keyId, .mono = true});
        m_keyId->setObjectName(u"key_id"_s);
        m_issuerId = new CampoTexto({.rotulo = u"Issuer ID"_s, .texto = issuerId, .mono = true});
        m_issuerId->setObjectName(u"issuer_id"_s);
        campos->addWidget(m_keyId, 1);
        campos->addWidget(m_issuerId, 1);
        coluna->addLayout(campos);
        auto* linha = new QHBoxLayout;
        linha->addStretch();
        auto* enviar =
            new Botao({.texto = etapa.value_or(T::x(u"pub_ios"_s)),
                       .aoTocar = !ocupado && temChave ? std::function<void()>([this] { _tocar(); })
                                                       : std::function<void()>(),
                       .tipo = TipoBotao::aurora,
                       .carregando = ocupado});
        enviar->setObjectName(u"pub_ios_enviar"_s);
        linha->addWidget(enviar);
        coluna->addLayout(linha);
        if (erro)
            coluna->addWidget(new _Erro(*erro, cores));
    }

private:
    QCoro::Task<> _conferir() {
        auto vivo = guarda(this);
        const bool chave = co_await Cofre::tem(u"asc_chave_p8"_s);
        if (!vivo)
            co_return;
        temChave = chave;
        keyId = Guardar::texto(u"asc_chave_id"_s);
        issuerId = Guardar::texto(u"asc_issuer"_s);
        // The stored values replace what the fields held.
        m_keyId = nullptr;
        // Without these two lines the redraw would start by copying the old fields' text over the
        // values just loaded.
        m_issuerId = nullptr;
        redesenhar();
    }

    QCoro::Task<> _escolherChave() {
        return guardarArquivoNoCofre(
            u"p8"_s, {u"p8"_s}, u"asc_chave_p8"_s, [this] { return _conferir(); },
            [this](const QString& falha) {
                erro = falha;
                redesenhar();
            });
    }

    void _tocar() {
        if (!ocupado)
            rodarSolto(_enviar(), u"publicar"_s);
    }

    QCoro::Task<> _enviar() {
        auto vivo = guarda(this);
        // The members hold the text as of the last redraw, so the fields are read now to get what
        // was typed since.
        antesDeRedesenhar();
        const QString id = keyId.trimmed();
        const QString emissor = issuerId.trimmed();
        keyId = id;
        issuerId = emissor;
        ocupado = true;
        erro.reset();
        redesenhar();
        const ProjetoLocalPtr projeto = m_projeto;
        const QPointer<_PublicarIos> cartao(this);
        std::optional<QString> falha;
        try {
            // Stored before the build and the upload, so the next panel has both ids filled in
            // even if this attempt fails later on.
            co_await Guardar::definirTexto(u"asc_chave_id"_s, id);
            co_await Guardar::definirTexto(u"asc_issuer"_s, emissor);
            std::optional<QString> ipa = Lojas::acharIpa(*projeto);
            // An .ipa already in the project is sent as it is; the build runs only when none is
            // found.
            if (!ipa) {
                if (vivo) {
                    etapa = u"flutter build ipa"_s;
                    redesenhar();
                }
                const ProcessoVivoPtr proc = co_await Lojas::compilarIpa(*projeto);
                // The last line of output travels as the failure's detail, which
                // _textoDoErroDaLoja() then shows as it stands.
                if (co_await proc->saida() != 0)
                    throw ErroLoja(u"build_falhou"_s, proc->ultimasLinhas(1));
                ipa = Lojas::acharIpa(*projeto);
                // A build that ends with 0 and leaves no .ipa counts as failed too, so the file's
                // path has a value when the sending below reads it.
                if (!ipa)
                    throw ErroLoja(u"build_falhou"_s);
            }
            // Named, not made inside the co_await: GCC 12 destroys a lambda temporary of a
            // co_await expression twice, and the guard it holds with it.
            auto progresso = [cartao](const QString& texto) {
                if (cartao) {
                    cartao->etapa = texto;
                    cartao->redesenhar();
                }
            };
            co_await Lojas::enviarParaAppStore(progresso, *ipa, id, emissor);
        } catch (const ErroLoja& e) {
            falha = _textoDoErroDaLoja(e);
        } catch (const std::exception& e) {
            falha = _falhaInesperada(e.what());
        }
        if (!vivo)
            co_return;
        ocupado = false;
        etapa.reset();
        erro = falha;
        redesenhar();
        if (!falha)
            Avisos::mostrar(this, T::x(u"pub_ios"_s));
    }

    bool temChave = false;
    QString keyId;
    QString issuerId;
    std::optional<QString> etapa;
    std::optional<QString> erro;
    bool ocupado = false;
    QPointer<CampoTexto> m_keyId;
    QPointer<CampoTexto> m_issuerId;
};

} // namespace publicar_detalhe

// The project is set before the body because the cards ask for it in their constructors. They pick
// files through the member `escolherArquivo`, which starts as the dialog below.
PainelPublicar::PainelPublicar(ProjetoLocalPtr projeto, QWidget* pai)
    : QScrollArea(pai), escolherArquivo(&PainelPublicar::seletorPadrao),
      m_projeto(std::move(projeto)) {
    setObjectName(u"painel_publicar"_s);
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    // Not a Tab stop of its own (it would show nothing): Tab scrolls to the control it reaches.
    setFocusPolicy(Qt::NoFocus);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* folha = new QWidget;
    folha->setAutoFillBackground(false);
    auto* fora = new QHBoxLayout(folha);
    fora->setContentsMargins(26, 26, 26, 50);
    auto* coluna = new QWidget;
    coluna->setMaximumWidth(publicar_detalhe::kLarguraMaxima);
    auto* cartoes = new QVBoxLayout(coluna);
    cartoes->setContentsMargins(0, 0, 0, 0);
    cartoes->setSpacing(16);
    cartoes->addWidget(new publicar_detalhe::_PublicarWeb(this));
    cartoes->addWidget(new publicar_detalhe::_PublicarAndroid(this));
    cartoes->addWidget(new publicar_detalhe::_PublicarIos(this));
    cartoes->addStretch();
    fora->addStretch();
    // The column takes the width first and the side stretches share what is left beyond its
    // maximum. On a sheet 1000 wide the margins leave 948, the column stops at 720, and about 114
    // remain on each side.
    fora->addWidget(coluna, 100);
    fora->addStretch();
    setWidget(folha);
    viewport()->setAutoFillBackground(false);
}

QCoro::Task<std::optional<QString>> PainelPublicar::seletorPadrao(QWidget* contexto, QString tipo,
                                                                  QStringList extensoes) {
    if (!contexto)
        co_return std::nullopt;
    QStringList padroes;
    // The type "Keystore" with the extensions jks and p12 gives the filter "Keystore (*.jks
    // *.p12)".
    for (const QString& e : extensoes)
        padroes << u"*."_s + e;
    auto* dialogo = new QFileDialog(contexto->window(), QString(), QDir::homePath(),
                                    tipo + u" ("_s + padroes.join(u' ') + u')');
    dialogo->setFileMode(QFileDialog::ExistingFile);
    dialogo->setAcceptMode(QFileDialog::AcceptOpen);
    dialogo->setAttribute(Qt::WA_DeleteOnClose);
    Completador<std::optional<QString>> escolha;
    // Three signals can answer. Qt emits fileSelected before finished when a file is accepted, so
    // the path comes first and the empty answers after it must not replace it. The last one covers
    // a dialog destroyed along with its window.
    QObject::connect(dialogo, &QFileDialog::fileSelected,
                     [escolha](const QString& f) mutable { escolha.concluir(f); });
    QObject::connect(dialogo, &QDialog::finished,
                     [escolha]() mutable { escolha.concluir(std::nullopt); });
    QObject::connect(dialogo, &QObject::destroyed,
                     [escolha]() mutable { escolha.concluir(std::nullopt); });
    // open() returns at once and makes the dialog modal to its window, so the coroutine waits
    // below without a nested event loop.
    dialogo->open();
    const std::optional<QString> r = co_await escolha;
    co_return r;
}

QCoro::Task<std::optional<QString>> pedirSenhaDoKeystore(QWidget* contexto) {
    // With no widget to belong to, it answers as if the person had cancelled.
    if (!contexto)
        co_return std::nullopt;
    const Cores& cores = Tema::de(contexto);
    const Tipografia& tipos = Tipografia::de(cores);
    Completador<std::optional<QString>> resposta;
    auto* conteudo = new QWidget;
    auto* coluna = new QVBoxLayout(conteudo);
    coluna->setContentsMargins(0, 0, 0, 0);
    coluna->setSpacing(14);
    coluna->addWidget(publicar_detalhe::_textoPub(T::x(u"pub_chave_upload"_s),
                                                  tipos[PapelDeTexto::titularPequeno]));
    Dialogo::Dados dados{.conteudo = conteudo};
    // The padding is added so that the content keeps 320, the width of the field: with 24 on each
    // side the dialog would be 368 wide.
    dados.largura = 320 + dados.recuo.left() + dados.recuo.right();
    // Shared with the buttons, which may outlive this frame until the dialog is deleted.
    auto dialogo = std::make_shared<QPointer<Dialogo>>();
    // Answers first and closes afterwards, because closing can bring the empty answers connected
    // below. The pointer is filled in later, as the dialog needs its content, buttons included,
    // before it can be made.
    auto responder = [resposta, dialogo](std::optional<QString> texto) mutable {
        resposta.concluir(std::move(texto));
        if (*dialogo)
            (*dialogo)->fechar();
    };
    auto* campo =
        new CampoTexto({.rotulo = T::x(u"senha"_s),
                        .senha = true,
                        .aoEnviar = [responder](const QString& t) mutable { responder(t); },
                        .autofoco = true});
    campo->setObjectName(u"senha"_s);
    campo->setFixedWidth(320);
    coluna->addWidget(campo);
    auto* botoes = new QHBoxLayout;
    botoes->setSpacing(8);
    botoes->addStretch();
    // Cancelling gives no value, whereas saving an empty field gives an empty text. The caller has
    // to treat both as no password, as _escolherKeystore() does.
    auto* cancelar = new Botao({.texto = T::x(u"cancelar"_s),
                                .aoTocar = [responder]() mutable { responder(std::nullopt); },
                                .tipo = TipoBotao::fantasma});
    cancelar->setObjectName(u"cancelar"_s);
    botoes->addWidget(cancelar);
    auto* salvar =
        new Botao({.texto = T::x(u"salvar"_s),
                   .aoTocar = [responder, campo]() mutable { responder(campo->texto()); },
                   .tipo = TipoBotao::primario});
    salvar->setObjectName(u"salvar"_s);
    botoes->addWidget(salvar);
    coluna->addLayout(botoes);
    auto* d = new Dialogo(contexto, dados);
    *dialogo = d;
    d->setObjectName(u"dialogo_senha"_s);
    // These two answer when the dialog goes without a button or Enter being used, dismissed or
    // destroyed with its window. Without them the coroutine would stay waiting.
    QObject::connect(d, &Dialogo::dispensado,
                     [resposta]() mutable { resposta.concluir(std::nullopt); });
    QObject::connect(d, &QObject::destroyed,
                     [resposta]() mutable { resposta.concluir(std::nullopt); });
    d->mostrar();
    const std::optional<QString> r = co_await resposta;
    co_return r;
}
