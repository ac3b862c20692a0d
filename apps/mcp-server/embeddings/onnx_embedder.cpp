/*
 * Turns text into an embedding by running a transformer model through ONNX Runtime inside this
 * process. load() checks both files, opens a session on an environment shared by the whole
 * process, notes which known inputs and outputs the model declares, and reads the tokenizer last.
 * embed_text() then cuts and tokenises the text, runs the session under a mutex, copies the result
 * out, and pools it once the lock is gone. Runtime calls report failure through a status pointer,
 * which take() turns into a string, while small guard structs release the C handles on early
 * returns.
 */
#include "embeddings/onnx_embedder.hpp"

#include "logging/log.hpp"
#include "zelk/core/utf8.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <onnxruntime_c_api.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>

namespace zelk::mcp {
namespace {

// Fetched once, on first use, for the API version of the header compiled against; the
// function-local static makes that first use thread-safe.
const OrtApi& ort() {
  static const OrtApi* api = OrtGetApiBase()->GetApi(ORT_API_VERSION);
  return *api;
}

// Callback that default_env() hands to the runtime. Null strings become empty ones, and the
// severities without a case, error and fatal, keep the initial Error level.
void ort_log(void*, OrtLoggingLevel severity, const char* category, const char*, const char* where,
             const char* message) {
  log::Level level = log::Level::Error;
  switch (severity) {
    case ORT_LOGGING_LEVEL_VERBOSE: level = log::Level::Debug; break;
    case ORT_LOGGING_LEVEL_INFO: level = log::Level::Info; break;
    case ORT_LOGGING_LEVEL_WARNING: level = log::Level::Warn; break;
    default: break;
  }
  log::emit(level, log::kOrtTarget, message ? message : "",
            log::Fields{{"category", category ? category : ""}, {"location", where ? where : ""}});
}

// Takes over a status; empty when it was success.
std::optional<std::string> take(OrtStatus* status) {
  // Success is a null status. The message belongs to the status, so it is copied before the
  // release; the other way round would read freed memory.
  if (!status) return std::nullopt;
  std::string msg = ort().GetErrorMessage(status);
  ort().ReleaseStatus(status);
  return msg;
}

// One environment serves every embedder and is not released here. The pointer is tested under the
// lock, so two simultaneous first callers cannot create two.
std::expected<OrtEnv*, std::string> default_env() {
  static std::mutex m;
  static OrtEnv* env = nullptr;
  std::lock_guard lock(m);
  if (!env) {
    if (auto err = take(ort().CreateEnvWithCustomLogger(ort_log, nullptr, ORT_LOGGING_LEVEL_WARNING, "zelk-mcp", &env)))
      return std::unexpected(*err);
  }
  return env;
}

// True for whatever stat can reach, directories included; an unreadable file passes here and fails
// later, when it is opened.
bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

}  // namespace

// Owns the runtime's session handle. load() creates this object before CreateSession fills the
// pointer, so the destructor has to accept null when a load fails in between.
struct OnnxEmbedder::Session {
  OrtSession* session = nullptr;
  std::vector<std::string> inputs;  // of input_ids, attention_mask, token_type_ids: those the model takes
  bool has_hidden_state = false;
  ~Session() {
    if (session) ort().ReleaseSession(session);
  }
};

// The session must not be null: embed_text() dereferences it without a test.
OnnxEmbedder::OnnxEmbedder(tok::Tokenizer tokenizer, std::string model_path, std::unique_ptr<Session> session)
    : tokenizer_(std::move(tokenizer)), model_path_(std::move(model_path)), session_(std::move(session)) {}
// Defined here, where Session is complete; the header only declares the type, and a unique_ptr
// cannot destroy an incomplete one.
OnnxEmbedder::~OnnxEmbedder() = default;

// The cheap file checks come first, so a missing file gives a message that points to the runbook
// rather than a runtime error. The tokenizer is parsed only after the model has opened.
std::expected<std::shared_ptr<OnnxEmbedder>, Error> OnnxEmbedder::load(const std::string& model_path,
                                                                         const std::string& tokenizer_path) {
  if (!exists(model_path))
    return std::unexpected(Error::of(fmt::format(
        "ONNX model not present at {} — see docs/runbooks/mcp-offline.md for the acquisition runbook (sha256 + URL + "
        "install path).",
        core::utf8::lossy(model_path))));
  if (!exists(tokenizer_path))
    return std::unexpected(Error::of(
        fmt::format("tokenizer.json not present at {} — see docs/runbooks/mcp-offline.md.", core::utf8::lossy(tokenizer_path))));

  auto env = default_env();
  if (!env) return std::unexpected(Error::of(env.error()));
  OrtSessionOptions* raw_opts = nullptr;
  if (auto err = take(ort().CreateSessionOptions(&raw_opts))) return std::unexpected(Error::of(*err));
  // Releases the options on each way out of load(), success included; the finished session no
  // longer needs them.
  struct OptsGuard {
    OrtSessionOptions* p;
    ~OptsGuard() { ort().ReleaseSessionOptions(p); }
  } opts{raw_opts};
  if (auto err = take(ort().SetSessionGraphOptimizationLevel(opts.p, ORT_ENABLE_ALL)))
    return std::unexpected(Error::of(*err));
  // One intra-op thread keeps the work of an operator on the calling thread instead of spreading
  // it over a pool.
  if (auto err = take(ort().SetIntraOpNumThreads(opts.p, 1))) return std::unexpected(Error::of(*err));

  auto session = std::make_unique<Session>();
  if (auto err = take(ort().CreateSession(*env, model_path.c_str(), opts.p, &session->session)))
    return std::unexpected(Error::of(fmt::format("commit_from_file({}): {}", core::utf8::lossy(model_path), *err)));

  OrtAllocator* alloc = nullptr;
  if (auto err = take(ort().GetAllocatorWithDefaultOptions(&alloc))) return std::unexpected(Error::of(*err));
  // Lists input names for true, output names for false. The runtime allocates each name through
  // alloc, so it is copied into a std::string and then freed with that same allocator.
  auto names = [&](bool inputs) -> std::expected<std::vector<std::string>, std::string> {
    size_t count = 0;
    auto st = inputs ? ort().SessionGetInputCount(session->session, &count)
                     : ort().SessionGetOutputCount(session->session, &count);
    if (auto err = take(st)) return std::unexpected(*err);
    std::vector<std::string> out;
    for (size_t i = 0; i < count; ++i) {
      char* name = nullptr;
      auto s = inputs ? ort().SessionGetInputName(session->session, i, alloc, &name)
                      : ort().SessionGetOutputName(session->session, i, alloc, &name);
      if (auto err = take(s)) return std::unexpected(*err);
      out.emplace_back(name);
      (void)take(ort().AllocatorFree(alloc, name));
    }
    return out;
  };
  auto in = names(true);
  if (!in) return std::unexpected(Error::of(in.error()));
  auto out = names(false);
  if (!out) return std::unexpected(Error::of(out.error()));
  // Some exports take no token_type_ids: feed only what the model declares, in the fixed order.
  for (const char* want : {"input_ids", "attention_mask", "token_type_ids"})
    if (std::find(in->begin(), in->end(), want) != in->end()) session->inputs.emplace_back(want);
  // Only recorded: a model without this output still loads, and embed_text() reports the error on
  // each call.
  session->has_hidden_state = std::find(out->begin(), out->end(), "last_hidden_state") != out->end();

  auto tokenizer = tok::Tokenizer::from_file(tokenizer_path);
  if (!tokenizer) return std::unexpected(tokenizer_load_error(tokenizer_path, tokenizer.error()));

  log::info("zelk.mcp.embed", "ONNX embedder loaded", log::Fields{{"model", core::utf8::lossy(model_path)}});
  return std::make_shared<OnnxEmbedder>(std::move(*tokenizer), model_path, std::move(session));
}

// Steps back while the byte at the cut is a continuation byte (10xxxxxx). For "aé", bytes 61 C3
// A9, and max_bytes 2, text[2] is A9, so end drops to 1 and "a" remains. Reading text[end] stays
// in range because the text is longer than max_bytes here.
std::string_view cut_at_char_boundary(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// Tokenising and pooling touch no mutable member, so they run outside the lock; only the session
// work is serialised.
std::expected<std::vector<float>, std::string> OnnxEmbedder::embed_text(std::string_view text) const {
  auto enc = tokenizer_.encode(cut_at_char_boundary(text, kMaxEmbedInputBytes), true, kMaxModelPositions);
  if (!enc) return std::unexpected("tokenize: " + enc.error());
  const size_t n = enc->ids.size();
  // An empty text still yields tokens when the template adds special ones; without them n can be
  // 0, and there would be nothing to run or average.
  if (n == 0) return std::unexpected(std::string("tokenizer returned 0 tokens for input"));
  if (enc->attention_mask.size() != n || enc->type_ids.size() != n)
    return std::unexpected(std::string("ShapeError/IncompatibleShape: incompatible shapes"));
  // The tensors below are declared INT64, so the values are copied into int64_t vectors. These
  // must outlive Run(), because the tensors point into them and hold no copy.
  std::vector<int64_t> ids(enc->ids.begin(), enc->ids.end());
  std::vector<int64_t> mask(enc->attention_mask.begin(), enc->attention_mask.end());
  std::vector<int64_t> types(enc->type_ids.begin(), enc->type_ids.end());

  // Declared outside the locked block: filled inside it, checked and pooled after it.
  std::vector<int64_t> shape;
  std::vector<float> hidden;
  {
    std::unique_lock lock(session_mutex_);
    // Once an exception has escaped an inference, later calls on this object are refused, as
    // nothing resets the flag. Errors that come back as a status do not set it.
    if (poisoned_) return std::unexpected(std::string("ONNX session mutex poisoned: an earlier inference failed unexpectedly"));
    try {
      OrtMemoryInfo* mem = nullptr;
      if (auto err = take(ort().CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &mem))) return std::unexpected(*err);
      struct MemGuard {
        OrtMemoryInfo* p;
        ~MemGuard() { ort().ReleaseMemoryInfo(p); }
      } mem_guard{mem};
      // A batch of one: 5 tokens give the shape {1, 5}, shared by all inputs.
      const int64_t dims[2] = {1, static_cast<int64_t>(n)};
      std::vector<OrtValue*> inputs;
      std::vector<const char*> input_names;
      // Refers to the vector itself, so tensors pushed after this point are released too, also
      // when creating a later one fails.
      struct ValuesGuard {
        std::vector<OrtValue*>& v;
        ~ValuesGuard() {
          for (auto* p : v)
            if (p) ort().ReleaseValue(p);
        }
      } inputs_guard{inputs};
      for (const auto& name : session_->inputs) {
        // load() admits three names only, so what is neither of the first two is token_type_ids.
        std::vector<int64_t>& data = name == "input_ids" ? ids : name == "attention_mask" ? mask : types;
        OrtValue* value = nullptr;
        if (auto err = take(ort().CreateTensorWithDataAsOrtValue(mem, data.data(), data.size() * sizeof(int64_t), dims, 2,
                                                                 ONNX_TENSOR_ELEMENT_DATA_TYPE_INT64, &value)))
          return std::unexpected(*err);
        inputs.push_back(value);
        input_names.push_back(name.c_str());
      }
      if (!session_->has_hidden_state) return std::unexpected(std::string("model output missing `last_hidden_state`"));
      const char* output_names[1] = {"last_hidden_state"};
      // Starting as null makes the runtime allocate the result tensor, which then has to be
      // released by OutGuard.
      OrtValue* output = nullptr;
      if (auto err = take(ort().Run(session_->session, nullptr, input_names.data(), inputs.data(), inputs.size(),
                                    output_names, 1, &output)))
        return std::unexpected(*err);
      struct OutGuard {
        OrtValue* p;
        ~OutGuard() {
          if (p) ort().ReleaseValue(p);
        }
      } out_guard{output};
      OrtTensorTypeAndShapeInfo* info = nullptr;
      if (auto err = take(ort().GetTensorTypeAndShape(output, &info))) return std::unexpected(*err);
      struct InfoGuard {
        OrtTensorTypeAndShapeInfo* p;
        ~InfoGuard() { ort().ReleaseTensorTypeAndShapeInfo(p); }
      } info_guard{info};
      ONNXTensorElementDataType type{};
      if (auto err = take(ort().GetTensorElementType(info, &type))) return std::unexpected(*err);
      // The buffer is read as float further down, so a model exported with, say, half-precision
      // output has to stop here.
      if (type != ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT)
        return std::unexpected(fmt::format("data type mismatch: the output tensor holds element type {}, not float",
                                           static_cast<int>(type)));
      size_t rank = 0;
      if (auto err = take(ort().GetDimensionsCount(info, &rank))) return std::unexpected(*err);
      // GetDimensions fills a buffer of the caller's, so the rank is asked for first and the
      // vector sized to it.
      shape.resize(rank);
      if (auto err = take(ort().GetDimensions(info, shape.data(), rank))) return std::unexpected(*err);
      size_t count = 0;
      if (auto err = take(ort().GetTensorShapeElementCount(info, &count))) return std::unexpected(*err);
      float* data = nullptr;
      if (auto err = take(ort().GetTensorMutableData(output, reinterpret_cast<void**>(&data)))) return std::unexpected(*err);
      // The data belongs to the output tensor, which is released when this block ends; pooling
      // needs its own copy.
      hidden.assign(data, data + count);
    } catch (...) {
      poisoned_ = true;
      return std::unexpected(std::string("ONNX session mutex poisoned: inference aborted by an unexpected fault"));
    }
  }

  // The expected layout is [batch, tokens, width]; the checks from here on keep the pooling loop
  // inside hidden.
  if (shape.size() != 3) {
    return std::unexpected(fmt::format("expected last_hidden_state rank 3, got rank {} (shape [{}])", shape.size(),
                                       fmt::join(shape, ", ")));
  }
  if (shape[2] != static_cast<int64_t>(kEmbeddingDim))
    return std::unexpected(fmt::format(
        "model last_hidden_state dim 2 is {}, expected {} (this binary is built against all-MiniLM-L6-v2)", shape[2],
        kEmbeddingDim));
  // More rows than tokens are accepted, since pooling reads just the first n rows of the first
  // batch entry. For shape [1, 7, kEmbeddingDim], hidden must hold exactly 7 * kEmbeddingDim
  // floats and n may be at most 7.
  if (shape[0] <= 0 || shape[1] < static_cast<int64_t>(n) ||
      hidden.size() != static_cast<size_t>(shape[0] * shape[1]) * kEmbeddingDim)
    return std::unexpected(fmt::format("ShapeError/IncompatibleShape: last_hidden_state of shape [{}] does not cover {} tokens",
                                       fmt::join(shape, ", "), n));

  // Mean weighted by the mask: with mask 1, 1, 0 the first two rows are summed, w becomes 2 and
  // each sum is halved, so the padding row has no influence.
  std::vector<float> s(kEmbeddingDim, 0.0f);
  float w = 0.0f;
  for (size_t t = 0; t < n; ++t) {
    int64_t m = mask[t];
    if (m <= 0) continue;
    float mf = static_cast<float>(m);
    const float* row = hidden.data() + t * kEmbeddingDim;
    for (size_t j = 0; j < kEmbeddingDim; ++j) s[j] += mf * row[j];
    w += mf;
  }
  // If the whole mask is 0, w stays 0 and skipping the division leaves zeros instead of NaN.
  if (w > 0.0f)
    for (float& x : s) x /= w;
  normalize_in_place(s);
  return s;
}

}  // namespace zelk::mcp
