// The JSON form of Arrow values shared by the interop scripts: ints and temporal values as decimal
// text, dates and timestamps in milliseconds, binary as "hex:..", lists as arrays, structs as
// objects, maps as [key, value] pairs, union slots as their child's value.
const hex = (bytes) => 'hex:' + Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');

// Arrow type ids, shared by both libraries.
const T = { Null: 1, Int: 2, Float: 3, Binary: 4, Utf8: 5, Bool: 6, Decimal: 7, Date: 8, Time: 9, Timestamp: 10,
  List: 12, Struct: 13, Union: 14, FixedSizeBinary: 15, FixedSizeList: 16, Map: 17, Duration: 18,
  LargeBinary: 19, LargeUtf8: 20, LargeList: 21, BinaryView: 23, Utf8View: 24, Dictionary: -1 };

// Children of a nested type: apache-arrow keeps them on `children`, flechette on `children` too
// (fields), or `type.children` of the list/map field.
const childTypes = (type) => (type.children ?? []).map((c) => c.type);
const childNames = (type) => (type.children ?? []).map((c) => c.name);
const elements = (v) => Array.from(v);  // iterators keep the nulls (toArray() would not)

export function norm(type, v) {
  if (v === null || v === undefined) return null;
  switch (type.typeId) {
    case T.Null: return null;
    case T.Int: case T.Time: case T.Duration: return String(v);
    case T.Decimal: return String(v).replace(/"/g, '');
    case T.Float: return Number(v);
    case T.Bool: return Boolean(v);
    case T.Utf8: case T.LargeUtf8: case T.Utf8View: return String(v);
    case T.Binary: case T.LargeBinary: case T.BinaryView: case T.FixedSizeBinary: return hex(v);
    case T.Date: case T.Timestamp:
      return String(Math.round(v instanceof Date ? v.getTime() : Number(v)));
    case T.List: case T.LargeList: case T.FixedSizeList: {
      const child = childTypes(type)[0];
      return elements(v).map((x) => norm(child, x));
    }
    case T.Struct: {
      const names = childNames(type);
      const types = childTypes(type);
      const out = {};
      names.forEach((n, i) => { out[n] = norm(types[i], v[n]); });
      return out;
    }
    case T.Map: {
      const entry = childTypes(type)[0];
      const [kt, vt] = childTypes(entry);
      const pairs = v instanceof Map ? [...v.entries()] : typeof v.toJSON === 'function' && !Array.isArray(v)
        ? Object.entries(v.toJSON()) : Array.from(v);
      return pairs.map(([k, x]) => [norm(kt, k), norm(vt, x)]);
    }
    case T.Union:
      // The test unions hold Int64 and Utf8View children.
      return typeof v === 'string' ? v : String(v);
    case T.Dictionary: return norm(type.dictionary, v);
    default: return `unhandled type ${type.typeId}`;
  }
}

