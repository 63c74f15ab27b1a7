/// Unwind protection over R's C API and the conversion of result trees into R objects.
#include "src/lib/r_api.h"

#include <csetjmp>

namespace rdovani {

namespace {

// Preserved for the life of the process; R keeps the continuation of an interrupted jump in it.
SEXP g_unwind_token = nullptr;
// Its own token for the interrupt check: R calls made between holding the jump and resuming it
// (the result or error of the stopped call) must not overwrite the held continuation.
SEXP g_interrupt_token = nullptr;
bool g_jump_held = false;

SEXP check_user_interrupt(void*) {
  R_CheckUserInterrupt();
  return R_NilValue;
}

void jump_back(void* jmpbuf, Rboolean jump) {
  if (jump == TRUE) std::longjmp(*static_cast<std::jmp_buf*>(jmpbuf), 1);
}

SEXP make_character(const CharacterData& data) {
  const R_xlen_t n = static_cast<R_xlen_t>(data.size());
  SEXP out = PROTECT(Rf_allocVector(STRSXP, n));
  for (R_xlen_t i = 0; i < n; ++i) {
    const auto idx = static_cast<size_t>(i);
    if (data.is_na(idx)) {
      SET_STRING_ELT(out, i, NA_STRING);
      continue;
    }
    std::string_view text = data.at(idx);
    SET_STRING_ELT(out, i,
                   text.empty() ? R_BlankString
                                : Rf_mkCharLenCE(text.data(), static_cast<int>(text.size()),
                                                 CE_UTF8));
  }
  UNPROTECT(1);
  return out;
}

// Runs inside one R_UnwindProtect: only R calls and reads of `value`, nothing to destroy.
SEXP build(const RValue& value) {
  switch (value.kind()) {
    case RValue::Kind::Null: return R_NilValue;
    case RValue::Kind::Logical:
    case RValue::Kind::Integer: {
      const auto& v = value.ints();
      SEXP out = Rf_allocVector(value.kind() == RValue::Kind::Logical ? LGLSXP : INTSXP,
                                static_cast<R_xlen_t>(v.size()));
      int* dst = value.kind() == RValue::Kind::Logical ? LOGICAL(out) : INTEGER(out);
      for (size_t i = 0; i < v.size(); ++i) dst[i] = v[i];
      return out;
    }
    case RValue::Kind::Double: {
      const auto& v = value.doubles();
      SEXP out = Rf_allocVector(REALSXP, static_cast<R_xlen_t>(v.size()));
      double* dst = REAL(out);
      for (size_t i = 0; i < v.size(); ++i) dst[i] = v[i];
      return out;
    }
    case RValue::Kind::Character: return make_character(value.strings());
    case RValue::Kind::List: {
      const auto& items = value.items();
      SEXP out = PROTECT(Rf_allocVector(VECSXP, static_cast<R_xlen_t>(items.size())));
      for (size_t i = 0; i < items.size(); ++i) {
        SET_VECTOR_ELT(out, static_cast<R_xlen_t>(i), build(items[i]));
      }
      if (!value.names().empty()) {
        SEXP names = PROTECT(Rf_allocVector(STRSXP, static_cast<R_xlen_t>(items.size())));
        for (size_t i = 0; i < value.names().size(); ++i) {
          const std::string& name = value.names()[i];
          SET_STRING_ELT(names, static_cast<R_xlen_t>(i),
                         name.empty() ? R_BlankString
                                      : Rf_mkCharLenCE(name.data(), static_cast<int>(name.size()),
                                                       CE_UTF8));
        }
        Rf_setAttrib(out, R_NamesSymbol, names);
        UNPROTECT(1);
      }
      UNPROTECT(1);
      return out;
    }
  }
  return R_NilValue;
}

}  // namespace

void init_r_api() {
  if (g_unwind_token != nullptr) return;
  SEXP token = R_MakeUnwindCont();
  R_PreserveObject(token);
  g_unwind_token = token;
  SEXP interrupt_token = R_MakeUnwindCont();
  R_PreserveObject(interrupt_token);
  g_interrupt_token = interrupt_token;
}

void continue_r_unwind() { R_ContinueUnwind(g_unwind_token); }

bool hold_r_interrupt() {
  if (g_jump_held) return true;
  // A jump out of R's check comes back here through `jump_back` with R's jump kept in the token;
  // only C frames of R lie between, so nothing is skipped that needs destruction.
  std::jmp_buf jmpbuf;
  if (setjmp(jmpbuf) != 0) {
    g_jump_held = true;
    return true;
  }
  R_UnwindProtect(check_user_interrupt, nullptr, jump_back, &jmpbuf, g_interrupt_token);
  SETCAR(g_interrupt_token, R_NilValue);
  return false;
}

bool has_held_jump() { return g_jump_held; }

void resume_held_jump() {
  g_jump_held = false;
  R_ContinueUnwind(g_interrupt_token);
}

SEXP unwind_protect(SEXP (*fn)(void*), void* data) {
  std::jmp_buf jmpbuf;
  if (setjmp(jmpbuf) != 0) throw RUnwind{};
  SEXP result = R_UnwindProtect(fn, data, jump_back, &jmpbuf, g_unwind_token);
  // A normal exit leaves the result in the token, which would keep it alive forever.
  SETCAR(g_unwind_token, R_NilValue);
  return result;
}

SEXP to_r(const RValue& value) {
  return unwind_protect([](void* p) -> SEXP { return build(*static_cast<const RValue*>(p)); },
                        const_cast<RValue*>(&value));
}

}  // namespace rdovani
